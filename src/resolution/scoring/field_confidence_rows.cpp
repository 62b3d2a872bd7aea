/*
 * Condenses the scored assessments of resolved fields into table rows: assessments that share a
 * bucket key merge into one value summary, and a field's summaries become a row with its source
 * and result counts. Once the rows of a cut-off exist, a second pass collects identifier values
 * that no second source backs and marks the titles that contain them. The auto-use preview stands
 * apart: it builds the automation gates from the settings before and after a switch and reports
 * the sources whose gate moved. The JSON functions write the records through the kFields tables of
 * the header.
 */
#include "resolution/scoring/field_confidence_rows.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <unicode/uchar.h>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "item_specifics/normalization_rules.hpp"
#include "records/encode.hpp"
#include "resolution/scoring/field_values.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// A non-negative integer member of the breakdown, when it holds one.
std::optional<std::uint64_t> breakdown_count(const std::optional<Json>& breakdown, const char* name) {
  if (!breakdown || !breakdown->is_object()) return std::nullopt;
  auto found = breakdown->find(name);
  if (found == breakdown->end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A non-negative count may also be stored as a signed integer, so that form is accepted too.
  // Negative numbers, fractions and text fall through to nullopt, and each caller then applies its
  // own fallback.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// Assessments with equal keys land in one bucket. A string "bucket_key" in the breakdown decides
// alone, even when it is empty; otherwise the trimmed, lower-cased value is the key, so " Red" and
// "red" share a bucket.
std::string bucket_key_of(const CrossSourceAssessment& assessment) {
  const auto& breakdown = assessment.score_breakdown;
  if (breakdown && breakdown->is_object()) {
    auto found = breakdown->find("bucket_key");
    if (found != breakdown->end() && found->is_string()) return found->get<std::string>();
  }
  return unicode_lowercase(trim_unicode_whitespace(assessment.value));
}

// Scores descending with NaN after every number: a total order.
bool higher_score(double a, double b) {
  // Testing a first makes two NaNs tie: neither ranks above the other, which std::stable_sort
  // needs for a consistent order. A plain a > b would make NaN tie with every number.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// Appends the source's family in first-seen order. Sources of one family add a single entry, and a
// source without a family key adds none.
void push_family(std::vector<std::string>& families, std::string_view source) {
  std::string family = sources::pipeline::source_family_key(source);
  if (family.empty() || std::find(families.begin(), families.end(), family) != families.end()) return;
  families.push_back(std::move(family));
}

// Unicode letters and numbers only, lower-cased.
std::string compact_text(std::string_view text) {
  // Lower-casing comes first, so the offsets below refer to the lowered text, whose byte length
  // can differ from the input's. Dropping punctuation and spaces makes "AB-12" and "ab 12" both
  // "ab12".
  const std::string lowered = unicode_lowercase(text);
  std::string out;
  std::size_t offset = 0;
  while (offset < lowered.size()) {
    std::size_t start = offset;
    auto code_point = next_code_point(lowered, offset);
    if (!code_point) continue;
    if ((U_GET_GC_MASK(static_cast<UChar32>(*code_point)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
      out.append(lowered, start, offset - start);
    }
  }
  return out;
}

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An identifier value that only its own families give, while another value of
// the field comes from elsewhere.
bool is_unconfirmed_identifier(const FieldConfidenceValue& value, const FieldConfidenceRow& row) {
  if (value.source_count >= 2) return false;
  const std::string compact = compact_text(value.value);
  // Short or digit-free texts are too common to act as identifiers. "A-12" compacts to three code
  // points and is passed over; "AB-12" compacts to four, contains a digit and goes on.
  if (count_code_points(compact) <= 3 || !has_ascii_digit(compact)) return false;
  for (const auto& other : row.values) {
    // Another spelling of the same identifier is no rival value, so it is skipped along with the
    // value itself.
    if (&other == &value || compact_text(other.value) == compact) continue;
    // With no families of its own, the value counts as unconfirmed as soon as a differing value
    // has at least one family.
    if (value.supporting_families.empty()) {
      if (!other.supporting_families.empty()) return true;
      continue;
    }
    // One family outside the value's own is enough. If A gives this value and A and B give
    // another, B makes it unconfirmed; if only A gives both, it does not.
    for (const auto& family : other.supporting_families) {
      if (std::find(value.supporting_families.begin(), value.supporting_families.end(), family) ==
          value.supporting_families.end()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool is_barcode_item_specific_path(std::string_view field_path) {
  constexpr std::string_view kPrefix = "item_specifics.";
  const std::string lowered = unicode_lowercase(field_path);
  // The path is lowered before the prefix test, so "Item_Specifics." passes as well. What follows
  // the prefix must equal a whole configured key.
  if (!lowered.starts_with(kPrefix)) return false;
  const std::string_view rest = std::string_view(lowered).substr(kPrefix.size());
  const auto& keys = item_specifics::item_specific_normalization_rules().barcode_item_specific_keys;
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return ascii_iequals(key, rest); });
}

bool is_not_description_key(std::string_view field_key) { return !ascii_iequals(field_key, "description"); }

std::uint64_t count_source_results(const std::vector<CrossSourceAssessment>& assessments) {
  std::set<std::pair<std::string, std::string>> results;
  bool any_result_id = false;
  for (const auto& assessment : assessments) {
    if (!assessment.result_id) continue;
    any_result_id = true;
    // The family is part of the pair because result ids are compared only within a family. Ids "7"
    // and " 7 " from one family count once; the same id from two families counts twice.
    results.emplace(sources::pipeline::source_family_key(assessment.source),
                    std::string(trim_unicode_whitespace(*assessment.result_id)));
  }
  // As soon as one assessment has an id, those without one add nothing: two distinct ids and one
  // missing give 2. With no ids at all, three assessments give 3.
  return any_result_id ? results.size() : assessments.size();
}

std::vector<FieldConfidenceValue> build_value_bucket_summaries(const std::vector<CrossSourceAssessment>& assessments) {
  struct Bucket {
    FieldConfidenceValue summary;
    std::vector<CandidateValueRef> refs;
  };
  std::map<std::string, Bucket> buckets;
  for (const auto& assessment : assessments) {
    // The breakdown's own counts take precedence. Without them, the assessment's agreeing family
    // count stands in for the sources, and the assessment counts as one result.
    const std::uint64_t supporting = breakdown_count(assessment.score_breakdown, "supporting_source_count")
                                         .value_or(assessment.agreeing_family_count);
    const std::uint64_t results = breakdown_count(assessment.score_breakdown, "bucket_result_count").value_or(1);
    auto [slot, created] = buckets.try_emplace(bucket_key_of(assessment));
    Bucket& bucket = slot->second;
    // Each assessment leaves a reference, whether or not it raises the score, because the
    // representative value is chosen from the whole bucket after the loop.
    bucket.refs.push_back(CandidateValueRef{assessment.score, sources::pipeline::source_family_key(assessment.source),
                                            assessment.result_id, assessment.value});
    FieldConfidenceValue& summary = bucket.summary;
    // The first assessment seeds the summary. Comparing it with the default score of 0 instead
    // would lose the value and status of a bucket whose scores are all 0.
    if (created) {
      summary.value = assessment.value;
      summary.status = assessment.status;
      summary.score = assessment.score;
      summary.source_count = supporting;
      summary.result_count = results;
    }
    if (std::find(summary.member_values.begin(), summary.member_values.end(), assessment.value) ==
        summary.member_values.end()) {
      summary.member_values.push_back(assessment.value);
    }
    // Score and status move together, so the status shown belongs to the assessment with the best
    // score. A tie keeps the earlier one, and any number replaces a NaN seed.
    if (higher_score(assessment.score, summary.score)) {
      summary.score = assessment.score;
      summary.status = assessment.status;
    }
    // Counts take the maximum, not the sum, since assessments of one bucket may report the same
    // supporters: 2 and 3 give 3, not 5.
    summary.source_count = std::max(summary.source_count, supporting);
    summary.result_count = std::max(summary.result_count, results);
    for (const auto& source : assessment.supporting_sources) push_family(summary.supporting_families, source);
    push_family(summary.supporting_families, assessment.source);
  }
  std::vector<FieldConfidenceValue> summaries;
  summaries.reserve(buckets.size());
  for (auto& [key, bucket] : buckets) {
    // The seeded value is replaced by the representative of the bucket when there is one;
    // otherwise the first assessment's value stays.
    if (auto representative = choose_representative_value(bucket.refs)) bucket.summary.value = *representative;
    summaries.push_back(std::move(bucket.summary));
  }
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const FieldConfidenceValue& a, const FieldConfidenceValue& b) {
                     if (higher_score(a.score, b.score)) return true;
                     if (higher_score(b.score, a.score)) return false;
                     // Equal scores, two NaNs included, fall back to the byte order of the value,
                     // so the output does not depend on the order of the assessments' bucket keys
                     // unless the values are equal too.
                     return a.value < b.value;
                   });
  return summaries;
}

std::optional<FieldConfidenceRow> summarize_field_source_counts(const ResolvedFieldAssessments& field) {
  // A present but empty adjusted list still replaces the original assessments, and the field then
  // gets no row.
  const auto& assessments = field.adjusted_assessments ? *field.adjusted_assessments : field.assessments;
  if (!is_not_description_key(field.field_key) || assessments.empty()) return std::nullopt;
  FieldConfidenceRow row;
  row.field_path = field.field_key;
  // The largest reported count wins. The row keeps a source count of 0 when no breakdown has a
  // usable "field_source_count".
  for (const auto& assessment : assessments) {
    if (auto count = breakdown_count(assessment.score_breakdown, "field_source_count")) {
      row.source_count = std::max(row.source_count, *count);
    }
  }
  row.result_count = count_source_results(assessments);
  row.values = build_value_bucket_summaries(assessments);
  return row;
}

FieldConfidenceCutOff mark_titles_repeating_identifiers(const FieldConfidenceCutOffInput& cut_off) {
  FieldConfidenceCutOff out;
  out.threshold = cut_off.threshold;
  out.counted_result_count = cut_off.counted_result_count;
  // All rows are built before any title is checked, because a title may stand ahead of the
  // identifier field it repeats.
  for (const auto& field : cut_off.fields) {
    if (auto row = summarize_field_source_counts(field)) out.fields.push_back(std::move(*row));
  }

  std::vector<std::string> flagged;
  for (const auto& row : out.fields) {
    // Only barcode and catalogue number fields supply identifiers, so a number in another field
    // cannot mark a title.
    if (!is_barcode_item_specific_path(row.field_path) &&
        !item_specifics::is_catalog_number_item_specific_key(row.field_path)) {
      continue;
    }
    for (const auto& value : row.values) {
      if (is_unconfirmed_identifier(value, row)) flagged.push_back(value.value);
    }
  }
  if (flagged.empty()) return out;

  std::vector<std::string> flagged_compact;
  flagged_compact.reserve(flagged.size());
  for (const auto& value : flagged) flagged_compact.push_back(compact_text(value));
  for (auto& row : out.fields) {
    if (!ascii_iequals(row.field_path, "title")) continue;
    for (auto& title : row.values) {
      // Each spelling merged into the title's bucket is searched, not just the representative, as
      // the identifier may occur in one member only.
      std::vector<std::string> forms{compact_text(title.value)};
      for (const auto& member : title.member_values) forms.push_back(compact_text(member));
      for (std::size_t i = 0; i < flagged.size(); ++i) {
        const auto& needle = flagged_compact[i];
        // The search runs on compacted text and ignores word borders: "Case AB-12 black" becomes
        // "caseab12black" and contains "ab12". A needle is never empty, since a flagged value has
        // more than three compact code points.
        bool repeats = std::any_of(forms.begin(), forms.end(),
                                   [&](const std::string& form) { return form.find(needle) != std::string::npos; });
        if (!repeats) continue;
        // The first match in row and value order wins, and the review value keeps its original
        // spelling, not the compact form.
        title.review_reason = "repeats_value_to_check";
        title.review_value = flagged[i];
        break;
      }
    }
  }
  return out;
}

AutoUseSwitchPreview preview_auto_use_switch(const settings::AutomationSettingValues& settings_before,
                                             const settings::SourceAvailability& availability, SourceId source,
                                             bool enabled, bool stop_using_when_turned_off) {
  // The scope in force before the switch picks the setting: one key per source, or a single shared
  // key, in which case the given source does not affect the outcome.
  const std::string key = settings::is_per_source_automation_scope(settings_before)
                              ? std::string(source_id_text(source)) + "_auto_use_enabled"
                              : std::string("source_panel_auto_use_enabled");
  AutoUseSwitchPreview preview;
  preview.settings_after = settings_before;
  preview.settings_after[key] = enabled ? "true" : "false";
  const auto before = settings::build_source_automation_gates(settings_before, availability);
  const auto after = settings::build_source_automation_gates(preview.settings_after, availability);
  // Every source in the gate order is compared, not just the switched one, because the shared
  // setting can move several gates. A setting that changes without moving a gate reports nothing.
  for (SourceId candidate : settings::kGateSourceOrder) {
    const bool was_on = settings::automation_gate_enabled(before, settings::AutomationGateKind::auto_use, candidate);
    const bool is_on = settings::automation_gate_enabled(after, settings::AutomationGateKind::auto_use, candidate);
    if (was_on == is_on) continue;
    preview.changed_sources.insert(candidate);
    // Past the equality check, was_on means the gate has just closed. Such a source is listed for
    // stopping only when the caller asked for it and the availability has an entry for it.
    if (stop_using_when_turned_off && was_on && availability.contains(candidate)) {
      preview.stop_using_sources.insert(candidate);
    }
  }
  return preview;
}

// The member names come from kFields, not from the struct: supporting_families, for example, is
// written as "sources". Renaming a key there changes the JSON.
Json field_confidence_value_to_json(const FieldConfidenceValue& value) { return records::encode(value); }

Json field_confidence_row_to_json(const FieldConfidenceRow& row) { return records::encode(row); }

Json field_confidence_cut_off_to_json(const FieldConfidenceCutOff& cut_off) { return records::encode(cut_off); }

Json source_input_basis_to_json(const SourceInputBasis& basis) { return records::encode(basis); }

}  // namespace kerbonix::resolution::scoring
