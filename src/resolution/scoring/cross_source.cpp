/*
 * Scores one field value against what the other sources say and explains the result with a status,
 * a reason and the value it was compared with. The value's bucket gives the starting score; item
 * type, identifier, brand and title checks then run in a fixed order on a shared draft, where a
 * later check may overwrite what an earlier one wrote. Caps that depend on the final status come
 * after them, and the finished outcome goes into both the result and the optional breakdown.
 * Assessing a whole field repeats this per candidate, with the value entries and stored source
 * records built once and shared.
 */
#include "resolution/scoring/cross_source.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/comparison.hpp"
#include "resolution/scoring/bucket_scoring.hpp"
#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/source_rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// An absolute tolerance, not a relative one. From 1 upward neighbouring doubles lie at least this
// far apart, so a tie between such scores means they are equal; the slack only matters for small
// numbers such as similarities below 1.
constexpr double kTieEpsilon = std::numeric_limits<double>::epsilon();

// The stored sources whose data the context may hold, in the order their
// records are gathered.
constexpr std::array<std::string_view, 6> kStoredSources = {"kerboai",  "discogs", "wikipedia",
                                                            "wikidata", "bestbuy", "ebay"};

// Fields where a strong source naming another brand, model or category caps the value.
constexpr std::array<std::string_view, 6> kIdentityGuardFields = {"brand",        "model",    "manufacturer",
                                                                  "model_number", "category", "category_path"};

bool greater(double a, double b) { return a - b >= kTieEpsilon; }
bool ties(double a, double b) { return std::fabs(a - b) < kTieEpsilon; }

std::string folded(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

std::string differs_reason(std::string_view label, std::string_view value, std::string_view other) {
  return "Differs from " + std::string(label) + ": " + std::string(value) + " vs " + std::string(other) + ".";
}

// A source with no gathered fields is still profiled, from the one field and value at hand.
ItemTypeProfile profile_of(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view field_key,
                           std::string_view value) {
  if (!fields.empty()) return build_item_type_profile(fields);
  return build_item_type_profile({{std::string(field_key), std::string(value)}});
}

// The draft that the numbered steps below edit in turn. It starts as the bucket's verdict, and the
// status left here at the end decides whether the conflict cap applies.
struct Working {
  double score = 0;
  std::string status;
  std::string reason;
  std::optional<std::string> compared_source;
  std::optional<std::string> compared_value;
};

}  // namespace

StoredSourceRecords build_stored_source_records(const SourcePanelComparison& context) {
  StoredSourceRecords records;
  for (std::string_view name : kStoredSources) {
    auto fields = comparison_source_field_values(context, name);
    // A source without usable values gets no record, so it can neither contradict a value nor stop
    // that source's candidates from being used.
    if (fields.empty()) continue;
    StoredSourceRecord record;
    record.source_name = std::string(name);
    record.label = source_display_label(name);
    // The profile reads the fields, so it has to be built before they are moved into the record.
    record.profile = build_item_type_profile(fields);
    record.fields = std::move(fields);
    records.push_back(std::move(record));
  }
  return records;
}

// comparison_candidates are what the value is measured against, while raw_values only feed the
// buckets when no entries are passed in. The skip index counts positions in comparison_candidates
// and does not remove anything from raw_values. Data passed through the options is used as given,
// so it must belong to the same context, field and tuning.
CrossSourceAssessment assess_cross_source_agreement(const SourcePanelComparison& context, std::string_view field_key,
                                                    const FieldValueCandidate& candidate,
                                                    const std::vector<FieldValueCandidate>& comparison_candidates,
                                                    const std::vector<FieldValueCandidate>& raw_values,
                                                    const ResolverTuning& tuning, const CrossSourceOptions& options) {
  const auto& rules = load_resolver_rules();
  const bool identifier_field = is_identifier_field_key(field_key);
  const std::string own_source = folded(candidate.source);
  const std::string candidate_compact = normalized_entry_value(candidate.value);
  auto skipped = [&](std::size_t index) { return options.skip_index && *options.skip_index == index; };

  // 1. How much the field's checks count.
  double weight = compute_field_importance(context, field_key, candidate.source, tuning) +
                  tuning_field_weight_override(tuning, field_key) / rules.field_weights.settings_divisor;
  // NaN is handled first because clamp would pass it through. The lower bound means that even an
  // excluded field, whose importance is 0, comes out with weight 1 unless the tuning adds more; a
  // sum of 4.2 becomes 3.
  weight = std::isnan(weight) ? 1.0 : std::clamp(weight, 1.0, 3.0);

  // 2. Whether the value's own source found the item by an exact identifier.
  const auto match_value = own_source_match_value(context, candidate.source, options.match_value);
  // Only used near the end, where an exact match spares an identifier without support from its
  // cap.
  const bool exact = is_exact_identifier_match(
      candidate.source, match_value ? std::optional<std::string_view>(*match_value) : std::nullopt);

  // 3. What kind of item the assessed source describes.
  std::optional<ItemTypeProfile> built_profile;
  // The optional owns the profile when the caller passed none, so the reference taken below stays
  // valid for the whole function. The value entries and stored records further down follow the
  // same pattern.
  if (!options.profile) {
    built_profile = profile_of(comparison_source_field_values(context, candidate.source, field_key, candidate.value),
                               field_key, candidate.value);
  }
  const ItemTypeProfile& profile = options.profile ? *options.profile : *built_profile;

  // 4. The bucket the value falls in.
  std::optional<FieldValueEntries> built_entries;
  if (options.value_entries == nullptr) built_entries = dedupe_field_value_entries(field_key, raw_values, tuning);
  const FieldValueEntries& entries = options.value_entries ? *options.value_entries : *built_entries;
  ValueBucketAssessment bucket = assemble_value_buckets(field_key, candidate, tuning, options.include_score_breakdown,
                                                        options.include_source_values, entries);
  Working w{bucket.bucket_percent, bucket.status, bucket.reason, bucket.compared_source, bucket.compared_value};

  // 5. The closest other value and the strongest one that differs.
  const FieldValueCandidate* closest = nullptr;
  double closest_similarity = 0;
  const FieldValueCandidate* strongest_differing = nullptr;
  double strongest_similarity = 0;
  double max_differing_similarity = 0;
  double max_differing_score = 0;
  bool any_compared = false;
  for (std::size_t i = 0; i < comparison_candidates.size(); ++i) {
    if (skipped(i)) continue;
    any_compared = true;
    const auto& other = comparison_candidates[i];
    double similarity = title_token_similarity(candidate.value, other.value);
    // Similarity decides first and the score only breaks ties. With similarities 0.8 and 0.8 and
    // scores 60 and 75, the candidate scoring 75 becomes the closest; on a full tie the earlier
    // one stays.
    if (closest == nullptr || greater(similarity, closest_similarity) ||
        (ties(similarity, closest_similarity) && greater(other.score, closest->score))) {
      closest = &other;
      closest_similarity = similarity;
    }
    // Both tests must fail: a value equal under the field's own rule or in its normalised form
    // does not count as differing. Such a value can still be the closest one.
    bool differs = !resolution::scoring::values_match_for_field(field_key, other.value, candidate.value) &&
                   normalized_entry_value(other.value) != candidate_compact;
    if (!differs) continue;
    // The two maxima are kept apart and may come from different candidates. They need not describe
    // the strongest differing value, which is picked by score first and similarity second.
    max_differing_similarity = std::max(max_differing_similarity, similarity);
    max_differing_score = std::max(max_differing_score, other.score);
    if (strongest_differing == nullptr || greater(other.score, strongest_differing->score) ||
        (ties(other.score, strongest_differing->score) && greater(similarity, strongest_similarity))) {
      strongest_differing = &other;
      strongest_similarity = similarity;
    }
  }
  const double max_similarity = closest ? closest_similarity : 0.0;

  // 6. One record per other source: its stored data first, else its first candidate.
  std::map<std::string, SourceComparisonRecord> by_name;
  const std::string field_item_key = item_specifics::normalize_item_specific_key(field_key);
  std::optional<StoredSourceRecords> built_stored;
  if (options.stored_sources == nullptr) built_stored = build_stored_source_records(context);
  const StoredSourceRecords& stored = options.stored_sources ? *options.stored_sources : *built_stored;
  for (const StoredSourceRecord& source : stored) {
    // The value's own source is left out, as it cannot confirm or contradict itself.
    if (source.source_name == own_source) continue;
    SourceComparisonRecord record;
    // The search below needs the fields sorted by key, which comparison_source_field_values
    // provides. Records passed in through the options must keep that order too.
    record.source_name = source.source_name;
    record.label = source.label;
    // The fields are in key order with each key once.
    const auto found = std::ranges::lower_bound(source.fields, field_item_key, {},
                                                [](const auto& field) -> const std::string& { return field.first; });
    // A stored source without this field keeps an empty value. It is skipped in the identifier
    // check, but its profile still counts in the item type check.
    if (found != source.fields.end() && found->first == field_item_key) record.value = found->second;
    record.profile = source.profile;
    // A fixed score for stored data, which feeds the choice of the conflicting record and the size
    // of the identifier penalty in step 10.
    record.score = 1000.0;
    by_name.emplace(record.source_name, std::move(record));
  }
  for (std::size_t i = 0; i < comparison_candidates.size(); ++i) {
    if (skipped(i)) continue;
    const auto& other = comparison_candidates[i];
    std::string name = folded(other.source);
    // The first candidate of each source wins here, whatever its score, and a source with stored
    // data is not replaced by its candidates.
    if (name.empty() || name == own_source || by_name.contains(name)) continue;
    SourceComparisonRecord record;
    record.source_name = name;
    record.label = source_display_label(other.source);
    record.value = other.value;
    record.profile = profile_of(comparison_source_field_values(context, other.source, field_key, other.value),
                                field_key, other.value);
    record.score = other.score;
    by_name.emplace(std::move(name), std::move(record));
  }
  std::vector<SourceComparisonRecord> records;
  records.reserve(by_name.size());
  // The records come out in order of folded source name, which settles ties in step 8.
  for (auto& [name, record] : by_name) records.push_back(std::move(record));

  // 7. A source describing another kind of item.
  const std::optional<ItemTypeMismatch> mismatch = find_item_type_mismatch(profile, records);

  // 8. A source holding another identifier.
  const SourceComparisonRecord* conflicting = nullptr;
  if (identifier_field && !candidate_compact.empty()) {
    for (const auto& record : records) {
      if (!record.value || normalized_entry_value(*record.value).empty()) continue;
      if (resolution::scoring::values_match_for_field(field_key, *record.value, candidate.value)) continue;
      // With >= the later name wins a tie: if stored Discogs and eBay records both disagree, each
      // scores 1000 and eBay is kept. The pointer refers into records, which must not be changed
      // from here on.
      if (conflicting == nullptr || record.score >= conflicting->score) conflicting = &record;
    }
  }

  const double strong_min = rules.thresholds.strong_comparison_source_min_score;
  // Names the strongest differing candidate in the draft and says whether there was one. On false
  // the draft is left untouched, so a caller can fall back to another source.
  auto speak_of_strongest = [&] {
    if (strongest_differing == nullptr) return false;
    w.compared_source = source_display_label(strongest_differing->source);
    w.compared_value = strongest_differing->value;
    w.reason = differs_reason(*w.compared_source, candidate.value, strongest_differing->value);
    return true;
  };

  // 9. A lone value close to another family's value is aligned with it.
  if (w.status == "single_source" && max_similarity >= tuning.similarity_threshold && closest != nullptr &&
      sources::pipeline::source_family_key(closest->source) != sources::pipeline::source_family_key(candidate.source)) {
    // Only the status and the wording change, not the score. Sources of the same family are
    // excluded above because they do not count as a second opinion.
    w.status = "aligned";
    w.compared_source = source_display_label(closest->source);
    w.compared_value = closest->value;
    w.reason = "Close to " + *w.compared_source + ": " + candidate.value + " vs " + closest->value + ".";
  }

  // 10. Another identifier from a strong source.
  if (identifier_field && (conflicting != nullptr || (any_compared && max_differing_score >= strong_min))) {
    // The penalty grows with the contradicting score up to a maximum. Were the base 10, the
    // multiplier 0.1 and the maximum 30, a score of 80 would cost 18 points, and a stored record's
    // 1000 would cost the full 30.
    const double contradicting = std::max(conflicting ? conflicting->score : 0.0, max_differing_score);
    const double penalty = std::min(rules.boosts.identifier_conflict_penalty_max,
                                    rules.boosts.identifier_conflict_base_penalty +
                                        contradicting * rules.boosts.identifier_conflict_score_multiplier);
    w.score = std::clamp(w.score - penalty, rules.caps.score_floor, rules.caps.score_ceiling);
    w.status = "conflict";
    // A differing candidate is named first, even if the stored record's score set the penalty. The
    // record is only named when no candidate differs.
    if (!speak_of_strongest() && conflicting != nullptr) {
      w.compared_source = conflicting->label;
      w.compared_value = conflicting->value;
      w.reason = differs_reason(conflicting->label, candidate.value, conflicting->value.value_or(std::string()));
    }
  }

  // 11. Another kind of item, or another format.
  if (mismatch && is_identity_mismatch_guard_field_key(field_key)) {
    const double limit =
        mismatch->kind == ItemTypeMismatchKind::identity ? tuning.guard_limits.type : tuning.guard_limits.format;
    // A score already at or below the limit keeps its status and reason, so this guard stays
    // silent when it has nothing to lower. Otherwise it replaces the source, value and reason of
    // the identifier step.
    if (w.score > limit) {
      w.score = limit;
      w.status = "conflict";
      w.compared_source = mismatch->label;
      w.compared_value = mismatch->other_value;
      w.reason = "Looks like " + mismatch->own_type_text + ", not " + mismatch->other_type_text + ": " +
                 candidate.value + (mismatch->other_value ? " vs " + *mismatch->other_value : std::string()) + ".";
    }
  }

  // 12. Another brand, model or category from a strong source.
  const std::string folded_key = folded(field_key);
  if (std::find(kIdentityGuardFields.begin(), kIdentityGuardFields.end(), folded_key) != kIdentityGuardFields.end() &&
      max_differing_score >= strong_min && w.score > tuning.guard_limits.identity) {
    // Acts only when it lowers the score. If step 11 has already brought the value down to this
    // limit or below, the item type explanation stands.
    w.score = tuning.guard_limits.identity;
    w.status = "conflict";
    speak_of_strongest();
  }

  // 13. An unrelated title from a strong source.
  if (field_key == "title" && max_differing_score >= strong_min &&
      max_differing_similarity < rules.thresholds.title_mismatch_guard_max_overlap) {
    // Unlike the two guards before it, this one marks a conflict even when the score is already
    // under its cap. It needs every differing title to be dissimilar: a single one at or above the
    // overlap threshold switches it off, whichever source that title came from.
    w.score = std::min(w.score, rules.caps.title_mismatch_guard_score);
    w.status = "conflict";
    speak_of_strongest();
  }

  // 14. Name the closest value when nothing else was named.
  if (!w.compared_source && closest != nullptr) {
    // Fills in the comparison for display only; the reason and status stay as they were.
    w.compared_source = source_display_label(closest->source);
    w.compared_value = closest->value;
  }

  // 15.–17. Caps and the final clamp.
  if (w.status == "conflict") w.score = std::min(w.score, rules.caps.field_conflict_score);
  // An identifier that no other source supports and that did not find its item exactly is held
  // down, even without any conflict.
  if (identifier_field && bucket.supporting_sources.empty() && !exact && w.score > tuning.guard_limits.identifier) {
    w.score = tuning.guard_limits.identifier;
  }
  // The argument order matters for NaN: max returns its first argument when the comparison fails,
  // so a NaN score becomes the floor. The zero below covers limits that are themselves not finite.
  double final_score = std::min(rules.caps.score_ceiling, std::max(rules.caps.score_floor, w.score));
  if (!std::isfinite(final_score)) final_score = 0;
  // The tuning's ceiling comes last and so wins over the rule limits: with a ceiling of 90, a
  // score of 97 ends at 90.
  final_score = std::min(tuning.confidence_ceiling_percent, std::max(0.0, final_score));

  // 18. The breakdown carries the outcome.
  std::optional<Json> breakdown = std::move(bucket.score_breakdown);
  // A breakdown that is not an object passes through unchanged. Otherwise its members move into a
  // sorted map, where the final outcome replaces any member of the same name, so the breakdown
  // agrees with the result's score and status.
  if (breakdown && breakdown->is_object()) {
    std::map<std::string, Json> members;
    for (auto& [name, value] : breakdown->items()) members[name] = std::move(value);
    members["final_score"] = final_score;
    members["status"] = w.status;
    members["reasons"] = candidate.reasons;
    members["agreeing_family_count"] = bucket.agreeing_family_count;
    members["corroborating_family_count"] = bucket.corroborating_family_count;
    if (candidate.taxonomy_transformation) members["taxonomy_transformation"] = *candidate.taxonomy_transformation;
    breakdown = sorted_json_object(std::move(members));
  }

  // The draft and the bucket are moved from below, so any step that reads them must come before
  // this point.
  CrossSourceAssessment result;
  result.support_count = candidate.support_count;
  result.source_result_count = candidate.source_result_count;
  result.label = field_key_label(field_key);
  result.source = candidate.source;
  result.value = candidate.value;
  result.status = std::move(w.status);
  result.reason = std::move(w.reason);
  result.supporting_sources = std::move(bucket.supporting_sources);
  result.reasons = candidate.reasons;
  result.compared_source = std::move(w.compared_source);
  result.compared_value = std::move(w.compared_value);
  result.evidence_ref = candidate.evidence_ref;
  result.source_updated_at = candidate.created_at;
  result.result_id = candidate.result_id;
  result.score_breakdown = std::move(breakdown);
  result.source_values = std::move(bucket.source_values);
  result.score = final_score;
  result.weight = weight;
  result.agreeing_family_count = bucket.agreeing_family_count;
  result.corroborating_family_count = bucket.corroborating_family_count;
  return result;
}

std::vector<CrossSourceAssessment> assess_all_field_values(const SourcePanelComparison& context,
                                                           std::string_view field_key,
                                                           const std::vector<FieldValueCandidate>& candidates,
                                                           const ResolverTuning& tuning, bool include_score_breakdown,
                                                           bool include_source_values,
                                                           const FieldValueEntries* value_entries) {
  // Owns the entries when the caller passed none; the pointer is then aimed at it, so the loop
  // needs no second case.
  std::optional<FieldValueEntries> built;
  if (value_entries == nullptr) {
    built = dedupe_field_value_entries(field_key, candidates, tuning);
    value_entries = &*built;
  }
  // Built once because the records depend on the context alone, not on the candidate. Each
  // assessment filters out its own source itself.
  const StoredSourceRecords stored = build_stored_source_records(context);
  std::vector<CrossSourceAssessment> out;
  out.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    CrossSourceOptions options;
    // The same list serves as candidates and comparisons, so without this index each value would
    // be compared with itself and come out as its own closest match.
    options.skip_index = i;
    options.include_score_breakdown = include_score_breakdown;
    options.include_source_values = include_source_values;
    options.value_entries = value_entries;
    options.stored_sources = &stored;
    // Results keep the order of the candidates, one for each, so callers can pair them by
    // position.
    out.push_back(
        assess_cross_source_agreement(context, field_key, candidates[i], candidates, candidates, tuning, options));
  }
  return out;
}

}  // namespace kerbonix::resolution::scoring
