/*
 * Scores one proposed field value by how many source families back it. dedupe_field_value_entries
 * runs first, once per field, and gives distinct entries with a matrix of which values match;
 * assemble_value_buckets then takes that result for each assessed value. It marks the assessed
 * value on its own copy of the entries, merges duplicates, groups the rest into buckets and hands
 * the buckets to the scoring functions for percents and explanations. The matrix holds answers for
 * one field key and one similarity threshold, so both calls need the same field key and tuning.
 */
#include "resolution/scoring/bucket_assembly.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "resolution/scoring/comparison.hpp"
#include "resolution/scoring/bucket_scoring.hpp"
#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/source_rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Shared words decide descriptions only when both share a token and overlap at
// least this much; it belongs to the rule, not to the tuning.
constexpr double kDescriptionTokenMinOverlap = 0.12;

std::string folded_field(std::string_view field_key) { return unicode_lowercase(trim_unicode_whitespace(field_key)); }

bool shares_description_token(std::string_view a, std::string_view b) {
  std::set<std::string> first;
  std::set<std::string> second;
  collect_description_tokens(a, first);
  collect_description_tokens(b, second);
  return std::any_of(first.begin(), first.end(), [&](const std::string& token) { return second.contains(token); });
}

std::set<std::string> distinct_families(const std::vector<ValueEntry>& entries) {
  std::set<std::string> families;
  for (const auto& entry : entries) families.insert(entry.family);
  return families;
}

double non_negative(double value) { return value > 0 ? value : 0.0; }

Json base_breakdown(std::string_view field_key) {
  std::map<std::string, Json> members;
  members["field_key"] = std::string(field_key);
  members["mode"] = "result_aware_bucket_v2";
  members["score_components"] = Json::array();
  return sorted_json_object(std::move(members));
}

// "(a x w1 / W) + (b x w2 / W) + (c x w3 / W) = exact[, rounded down to raw]".
std::string field_score_formula(const BucketScores& scores, const ResolverTuning& tuning) {
  // The weights are clamped as in score_value_bucket, so the printed terms lead to the same
  // percent as the stored score.
  double w1 = non_negative(tuning.component_weights.within_source);
  double w2 = non_negative(tuning.component_weights.cross_source_result);
  double w3 = non_negative(tuning.component_weights.source_family);
  double total = w1 + w2 + w3;
  auto term = [&](double percent, double weight) {
    return "(" + format_score_number(percent) + " x " + format_score_number(weight) + " / " +
           format_score_number(total) + ")";
  };
  std::string text = term(scores.within_source_percent, w1) + " + " + term(scores.cross_source_result_percent, w2) +
                     " + " + term(scores.source_family_percent, w3);
  // Equal weights of 1 with percents 66, 50 and 66 give 182 / 3, printed as 60.67, rounded down to
  // 60. A weight total of about zero gives 0 in place of a division by zero.
  double exact = total > kEpsilon ? (scores.within_source_percent * w1 + scores.cross_source_result_percent * w2 +
                                     scores.source_family_percent * w3) /
                                        total
                                  : 0.0;
  return format_rounded_result(text, exact, scores.raw_bucket_percent);
}

}  // namespace

bool bucket_values_match(std::string_view field_key, std::string_view a, std::string_view b, double threshold) {
  if (resolution::scoring::values_match_for_field(field_key, a, b)) return true;
  // Identifiers stop at the field's own comparison; word overlap could join two ids that look
  // alike but name different things.
  if (is_identifier_field_key(field_key)) return false;
  const std::string field = folded_field(field_key);
  if (field == "description") {
    // With a threshold of 0.6, a similarity of 0.2 is enough when both texts hold "rtx3080", while
    // 0.1 fails even then because it is under the 0.12 minimum.
    double similarity = title_token_similarity(a, b);
    if (similarity >= threshold) return true;
    return similarity >= kDescriptionTokenMinOverlap && shares_description_token(a, b);
  }
  if (is_high_priority_text_field_key(field_key) || field == "country") {
    return title_token_similarity(a, b) >= threshold;
  }
  return false;
}

bool cached_bucket_values_match(const FieldValueEntries& entries, std::string_view field_key, std::string_view a,
                                std::string_view b, double threshold) {
  // A cached answer ignores the field key and threshold passed in, as the matrix was filled with
  // those given to dedupe_field_value_entries. One unknown text, such as an assessed value no
  // candidate holds, sends the pair to the full comparison.
  if (!entries.value_index.empty()) {
    auto first = entries.value_index.find(std::string(a));
    auto second = entries.value_index.find(std::string(b));
    if (first != entries.value_index.end() && second != entries.value_index.end()) {
      return entries.match_matrix[first->second][second->second];
    }
  }
  return bucket_values_match(field_key, a, b, threshold);
}

void collect_description_tokens(std::string_view text, std::set<std::string>& tokens) {
  auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_alnum(text[i])) ++i;
    std::string piece = ascii_lower(text.substr(start, i - start));
    bool has_digit = std::any_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "RTX-3080" splits into "rtx", which is too short and has no digit, and "3080", which is
    // kept; "RTX3080" is kept whole as "rtx3080".
    if (piece.size() >= 4 && has_digit) tokens.insert(std::move(piece));
  }
}

FieldValueEntries dedupe_field_value_entries(std::string_view field_key,
                                             const std::vector<FieldValueCandidate>& candidates,
                                             const ResolverTuning& tuning) {
  FieldValueEntries out;
  std::set<std::string> seen_keys;
  for (const auto& candidate : candidates) {
    auto entry = build_value_entry(candidate, false);
    if (!entry) continue;
    if (!seen_keys.insert(value_entry_key(*entry)).second) continue;
    out.entries.push_back(std::move(*entry));
  }
  // Pointers into out.entries, which must not grow from here on or they would dangle.
  std::vector<const std::string*> values;
  for (const auto& entry : out.entries) {
    // Different families can hold the same text, so a text gets a position just once: A, B, A
    // gives A 0 and B 1, and a 2 by 2 matrix.
    if (out.value_index.try_emplace(entry.value, values.size()).second) values.push_back(&entry.value);
  }
  out.match_matrix.assign(values.size(), std::vector<bool>(values.size(), false));
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Both orders of a pair are compared, so the matrix does not rely on the comparison being
    // symmetric; n distinct values cost n x n comparisons.
    for (std::size_t j = 0; j < values.size(); ++j) {
      out.match_matrix[i][j] = bucket_values_match(field_key, *values[i], *values[j], tuning.similarity_threshold);
    }
  }
  return out;
}

// Works in a fixed order: mark the assessed value, merge, count families and results, then bucket
// and score. The counts must come after the merge, or duplicates would inflate them.
ValueBucketAssessment assemble_value_buckets(std::string_view field_key, const FieldValueCandidate& assessed,
                                             const ResolverTuning& tuning, bool include_score_breakdown,
                                             bool include_source_values, const FieldValueEntries& fve) {
  auto match = [&](std::string_view a, std::string_view b) {
    return cached_bucket_values_match(fve, field_key, a, b, tuning.similarity_threshold);
  };
  // Marks the first entry of the primary's family holding a matching value as
  // the assessed one.
  auto mark_current = [&](std::vector<ValueEntry>& entries, const ValueEntry& primary) {
    for (auto& entry : entries) {
      if (entry.family == primary.family && match(entry.value, primary.value)) {
        entry.current = true;
        entry.label = primary.label;
        entry.value = primary.value;
        return true;
      }
    }
    return false;
  };

  // A copy, because marking and merging change entries while the field's cached ones serve other
  // assessed values.
  std::vector<ValueEntry> entries = fve.entries;
  std::optional<ValueEntry> primary = build_value_entry(assessed, true);
  // An assessed value that matches nothing from its own family still joins as an entry of its own,
  // so it can open or join a bucket.
  if (primary && !mark_current(entries, *primary)) entries.push_back(*primary);

  std::set<std::string> result_aware_keys;
  for (const auto& entry : entries) {
    if (entry.result_aware) result_aware_keys.insert(family_value_key(entry));
  }
  std::map<std::string, ValueEntry> merged;
  for (auto& arriving : entries) {
    // A plain entry gives way to a result-aware one with the same family and value; keeping both
    // would count that evidence twice.
    if (!arriving.result_aware && result_aware_keys.contains(family_value_key(arriving))) continue;
    std::string key = value_entry_key(arriving);
    // Entries left distinct by the dedupe can collide here once mark_current has rewritten a value
    // or the primary was appended.
    auto [slot, inserted] = merged.try_emplace(key, arriving);
    if (inserted) continue;
    ValueEntry& stored = slot->second;
    // The larger count is taken, not the sum: duplicates with 3 and 2 results stand for 3.
    stored.support_count = std::max(stored.support_count, arriving.support_count);
    if (stored.source_result_count && arriving.source_result_count) {
      stored.source_result_count = std::max(*stored.source_result_count, *arriving.source_result_count);
    } else if (!stored.source_result_count) {
      stored.source_result_count = arriving.source_result_count;
    }
    stored.result_aware = stored.result_aware || arriving.result_aware;
    if (arriving.current) {
      stored.label = arriving.label;
      stored.value = arriving.value;
      stored.current = true;
    } else if (!stored.evidence_ref) {
      stored.evidence_ref = arriving.evidence_ref;
    }
    if (!stored.created_at) stored.created_at = arriving.created_at;
  }
  entries.clear();
  // The map hands the entries back in key order, which from here on decides the bucket numbers and
  // each bucket's representative value.
  for (auto& [key, entry] : merged) entries.push_back(std::move(entry));

  // The marked entry may have been dropped above in favour of a result-aware twin, so the mark is
  // set again on a survivor.
  if (primary && std::none_of(entries.begin(), entries.end(), [](const ValueEntry& e) { return e.current; })) {
    mark_current(entries, *primary);
  }

  const std::uint64_t field_sources = distinct_families(entries).size();
  const FamilyResultTotals totals = family_result_totals(entries);

  std::vector<ValueBucket> buckets;
  for (auto& entry : entries) {
    // The first bucket that fits wins, and its representative stays the value that opened it.
    // Matching need not carry over: if A matches B and B matches C but A does not match C, the
    // order A, B, C puts C in a second bucket.
    auto bucket = std::find_if(buckets.begin(), buckets.end(),
                               [&](const ValueBucket& b) { return match(b.representative_value, entry.value); });
    if (bucket == buckets.end()) {
      ValueBucket opened;
      opened.key = "bucket-" + std::to_string(buckets.size() + 1);
      opened.representative_value = entry.value;
      opened.entries.push_back(entry);
      buckets.push_back(std::move(opened));
    } else {
      bucket->entries.push_back(entry);
    }
  }
  // Points into buckets, so the vector must not change after this search.
  const ValueBucket* selected = nullptr;
  for (const auto& bucket : buckets) {
    if (std::any_of(bucket.entries.begin(), bucket.entries.end(), [](const ValueEntry& e) { return e.current; })) {
      selected = &bucket;
      break;
    }
  }

  ValueBucketAssessment result;
  result.corroborating_family_count = field_sources;
  if (include_source_values) {
    result.source_values =
        score_value_buckets(field_key, buckets, selected ? std::optional<std::string>(selected->key) : std::nullopt,
                            field_sources, totals, tuning);
  }
  if (selected == nullptr) {
    result.status = "base";
    result.reason = "No source value is ready for this field yet.";
    result.bucket_percent = 0;
    result.agreeing_family_count = 1;
    if (include_score_breakdown) result.score_breakdown = base_breakdown(field_key);
    return result;
  }

  const BucketScores scores = score_value_bucket(*selected, totals, field_sources, tuning);
  const std::uint64_t supporting = scores.supporting_source_count;
  const std::vector<std::string> labels = bucket_family_labels(selected->entries);
  // The assessed source's family is left out of the supporting list, since a source cannot back
  // its own value.
  const std::string own_family = sources::pipeline::source_family_key(assessed.source);

  std::set<std::string> others;
  for (const auto& entry : selected->entries) {
    if (entry.family == own_family) continue;
    others.insert(entry.label);
    if (!result.compared_source) {
      result.compared_source = entry.label;
      result.compared_value = entry.value;
    }
  }
  result.supporting_sources.assign(others.begin(), others.end());

  // The field-wide count is tested first. With 3 families in the field and 2 in the bucket the
  // status is supported; with 1 in the bucket it stays single_source.
  if (field_sources < 2) {
    result.status = "single_source";
    result.reason = "Only " + source_display_label(assessed.source) + " has a value for this field.";
  } else if (supporting > 1) {
    result.status = "supported";
    result.reason = "Matches " + join_source_labels(labels) + ": " + assessed.value + ".";
  } else {
    result.status = "single_source";
    result.reason =
        "Only " + join_source_labels(labels) + " has this value. No other source confirms or contradicts it.";
  }
  result.bucket_percent = scores.bucket_percent;
  result.agreeing_family_count = std::max<std::uint64_t>(supporting, 1);

  if (include_score_breakdown) {
    std::map<std::string, Json> members;
    members["bucket_key"] = selected->key;
    members["bucket_percent"] = scores.bucket_percent;
    members["bucket_result_count"] = scores.bucket_result_count;
    members["confidence_ceiling_percent"] = tuning.confidence_ceiling_percent;
    members["fieldScoreFormula"] = field_score_formula(scores, tuning);
    members["fieldScoreFormulaText"] =
        "same source score x check importance / total importance + values agree score x check importance / total "
        "importance + sources agree score x check importance / total importance = Field score percent";
    members["field_key"] = std::string(field_key);
    members["field_source_count"] = field_sources;
    members["mode"] = "result_aware_bucket_v2";
    members["notes"] = Json::array({std::to_string(field_sources) + " source families have values for this field.",
                                    std::to_string(supporting) + " source families support this bucket."});
    members["raw_bucket_percent"] = scores.raw_bucket_percent;
    members["score_components"] =
        explain_bucket_check(field_key, selected->entries, scores, totals, field_sources, tuning);
    members["single_source_max_percent"] = tuning.single_source_max_percent;
    members["source"] = assessed.source;
    members["supporting_source_count"] = supporting;
    members["total_result_count"] = scores.total_result_count;
    result.score_breakdown = sorted_json_object(std::move(members));
  }
  return result;
}

}  // namespace kerbonix::resolution::scoring
