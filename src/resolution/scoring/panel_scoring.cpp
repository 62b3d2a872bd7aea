/*
 * Scores a batch of panel candidates against a listing. The listing becomes a comparison, each
 * candidate is prepared into field entries, and a value map keyed by field is built once, so that
 * scoring a candidate mostly looks things up. The chunks then run on the calling thread or through
 * the parallel runner, both ending in the same per-candidate function. For each candidate, every
 * field is assessed and added to one running total, from which the percentages are derived.
 * Candidates and their prepared forms are paired by index, so the two lists must keep the same
 * order and length.
 */
#include "resolution/scoring/panel_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "common/cpu_count.hpp"
#include "common/parallel.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/bucket_scoring.hpp"
#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/cross_source.hpp"
#include "resolution/scoring/field_score_explanations.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// The failure text handed to the chunk runner for the parallel path.
constexpr std::string_view kWorkerFailure = "resolver panel scoring worker panicked";
// A source weight whose size is no larger than this is treated as zero and gets no note.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Weight descending with NaN after every number; two NaNs are equal.
bool heavier(double a, double b) {
  // Plain > would make NaN equivalent to every number, which is not a valid ordering for a sort.
  // Here 5 comes before NaN, NaN never comes before 5, and two NaNs tie.
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a > b;
}

// The sign is always written: 12 gives "+12", -7 gives "-7" (to_string supplies the minus), and a
// weight that rounds to zero gives "+0".
std::string signed_whole_text(double value) {
  const std::int64_t rounded = round_score_to_i64(value);
  return (rounded < 0 ? "" : "+") + std::to_string(rounded);
}

}  // namespace

// The fallback for a caller that leaves available_parallelism at 0.
unsigned system_available_parallelism() {
  return common::usable_cpu_count();
}

// Returns 0 to mean "do not split", which the caller must check, since the parallel path refuses
// that size. It happens with no candidates, one candidate or one usable thread. Otherwise the
// division rounds up so that no more chunks than workers arise: with 10 candidates and 4 workers,
// (10 + 3) / 4 = 3, giving chunks of 3, 3, 3 and 1.
std::size_t panel_scoring_chunk_size(std::size_t candidate_count, unsigned available_parallelism) {
  const std::size_t threads = std::min<std::size_t>(std::max(available_parallelism, 1U), candidate_count);
  if (threads < 2) return 0;
  const std::size_t workers = std::min(threads, kMaxPanelScoringWorkers);
  return (candidate_count + workers - 1) / workers;
}

Result<std::vector<ResolverPanelCandidateScore>> run_resolver_panel_scoring(
    const ScoringListingRow& listing, const ResolverTuning& tuning,
    const std::vector<ResolverPanelCandidateInput>& candidates, const ResolverPanelScoringOptions& options) {
  // With local input, the comparison is built from what the page holds as well as the listing;
  // without it, from the listing alone.
  SourcePanelComparison comparison =
      options.local_input
          ? build_source_panel_field_provenance(listing, tuning, *options.local_input, options.title_hint)
          : build_source_panel_comparison(listing, tuning, options.title_hint);
  std::optional<std::string_view> excluded_title;
  if (options.excluded_title) excluded_title = *options.excluded_title;
  // This and the next two steps replace parts of the comparison. They have to be finished before
  // anything below, because preparation, the value map and the stored records all read it, and a
  // later change would leave them out of step.
  comparison.listing_title = records::text_unless_same_as(comparison.listing_title, excluded_title);
  comparison = with_resolve_fields_options(std::move(comparison), options.category_aspects);
  comparison = with_requested_field_keys(std::move(comparison), options.requested_field_keys);

  const std::vector<PreparedPanelCandidate> prepared =
      prepare_panel_candidates(candidates, tuning, comparison, /*transforms_enabled=*/true);
  // The keys of this map come from the prepared entries, so preparation goes first. The per-family
  // lists are then added from the candidate lists already in the map.
  PanelFieldValueMap field_values = build_panel_field_value_map(prepared, comparison, tuning);
  add_panel_other_family_values(field_values, candidates);
  // The context keeps a pointer to this local, so it has to outlive the scoring calls below.
  // Building it here once also spares each candidate from building its own.
  const StoredSourceRecords stored_sources = build_stored_source_records(comparison);
  const PanelScoringContext context{tuning, comparison, field_values, options.include_explanation_payloads,
                                    &stored_sources};

  const unsigned parallelism =
      options.available_parallelism == 0 ? system_available_parallelism() : options.available_parallelism;
  const std::size_t chunk_size = panel_scoring_chunk_size(candidates.size(), parallelism);
  // The in-order path returns a plain vector, which becomes a successful result; a worker failure
  // can only be reported by the parallel path.
  if (chunk_size == 0) return score_panel_candidates_in_order(candidates, prepared, context);
  return score_panel_candidates_parallel(candidates, prepared, chunk_size, context);
}

std::vector<PreparedPanelCandidate> prepare_panel_candidates(const std::vector<ResolverPanelCandidateInput>& candidates,
                                                             const ResolverTuning& tuning,
                                                             const SourcePanelComparison& comparison,
                                                             bool transforms_enabled) {
  std::vector<PreparedPanelCandidate> prepared;
  prepared.reserve(candidates.size());
  // Collected once for the batch, since it depends on the comparison and not on the candidate.
  const ScoringFieldKeys scoring_keys = collect_scoring_field_keys(comparison);
  for (const auto& candidate : candidates) {
    // One element is pushed per candidate, even if it ends up with no entries, which keeps index i
    // here matching index i of the candidates.
    prepared.push_back(
        apply_category_taxonomy_transforms(candidate, tuning, comparison, transforms_enabled, &scoring_keys));
  }
  return prepared;
}

PanelFieldValueEntry build_panel_field_value_entry(const SourcePanelComparison& comparison,
                                                   const ResolverTuning& tuning, std::string_view field_key,
                                                   const StoredSourceRecords* stored_sources) {
  PanelFieldValueEntry entry;
  entry.candidates = field_value_candidates_for_key(comparison, field_key, tuning, stored_sources);
  // Deduplication reads the list filled in just above, so the order matters. Both forms are kept:
  // the full list is used to pick out other families, the deduplicated one is passed to the
  // cross-source assessment.
  entry.entries = dedupe_field_value_entries(field_key, entry.candidates, tuning);
  return entry;
}

PanelFieldValueMap build_panel_field_value_map(const std::vector<PreparedPanelCandidate>& prepared,
                                               const SourcePanelComparison& comparison, const ResolverTuning& tuning) {
  // The set merges keys shared by several candidates, so each field is looked up and deduplicated
  // once however many candidates carry it. Keys are taken after the taxonomy transforms, as
  // scoring looks them up in that form.
  std::set<std::string> keys;
  for (const auto& candidate : prepared) {
    for (const auto& entry : candidate.entries) keys.insert(entry.key);
  }
  const StoredSourceRecords stored_sources = build_candidate_source_records(comparison);
  PanelFieldValueMap map;
  map.reserve(keys.size());
  for (const auto& key : keys) {
    map.insert_or_assign(key, build_panel_field_value_entry(comparison, tuning, key, &stored_sources));
  }
  return map;
}

void add_panel_other_family_values(PanelFieldValueMap& field_values,
                                   const std::vector<ResolverPanelCandidateInput>& candidates) {
  // Candidates from the same family share one list per field, so the work grows with distinct
  // families and not with candidates. Three candidates from two families over ten fields need 20
  // lists, not 30.
  std::set<std::string> families;
  for (const auto& candidate : candidates) families.insert(sources::pipeline::source_family_key(candidate.source));
  for (auto& [key, entry] : field_values) {
    for (const auto& family : families) {
      // Must be the same selection compute_field_confidence makes when it finds no list here;
      // otherwise the score would depend on whether the map was filled in beforehand.
      entry.other_families.insert_or_assign(family, collect_panel_value_entries(entry.candidates, family));
    }
  }
}

std::vector<ResolverPanelCandidateScore> score_panel_candidate_chunk(
    std::span<const ResolverPanelCandidateInput> candidates, std::span<const PreparedPanelCandidate> prepared,
    const PanelScoringContext& context) {
  // Stops at the shorter span, so a mismatch in length drops the tail instead of reading past the
  // end.
  const std::size_t count = std::min(candidates.size(), prepared.size());
  std::vector<ResolverPanelCandidateScore> scores;
  scores.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ResolverPanelCandidateScore score;
    score.id = candidates[i].id;
    // The result is empty for a candidate without entries, but the id and projections are still
    // returned, so each paired candidate gets a row.
    score.result = score_panel_candidate(candidates[i], prepared[i].entries, context);
    score.projections = prepared[i].projections;
    scores.push_back(std::move(score));
  }
  return scores;
}

std::vector<ResolverPanelCandidateScore> score_panel_candidates_in_order(
    const std::vector<ResolverPanelCandidateInput>& candidates, const std::vector<PreparedPanelCandidate>& prepared,
    const PanelScoringContext& context) {
  // Treats the whole batch as one chunk, so both paths share the same scoring code.
  return score_panel_candidate_chunk(candidates, prepared, context);
}

Result<std::vector<ResolverPanelCandidateScore>> score_panel_candidates_parallel(
    const std::vector<ResolverPanelCandidateInput>& candidates, const std::vector<PreparedPanelCandidate>& prepared,
    std::size_t chunk_size, const PanelScoringContext& context, const PanelChunkScorer& scorer) {
  // A size of 0 means "do not split" and must be handled by the caller before it gets here.
  if (chunk_size == 0) fatal("chunk size must be non-zero");
  // An empty scorer selects the normal chunk function; a given one replaces it for every chunk. It
  // is captured by reference, so it has to stay alive until the run is over.
  const auto body = [&scorer](std::span<const ResolverPanelCandidateInput> chunk,
                              std::span<const PreparedPanelCandidate> prepared_chunk,
                              const PanelScoringContext& shared) {
    return scorer ? scorer(chunk, prepared_chunk, shared) : score_panel_candidate_chunk(chunk, prepared_chunk, shared);
  };
  return common::try_run_chunked(candidates, prepared, chunk_size, context, body, kWorkerFailure);
}

std::optional<ResolverPanelConfidenceResult> score_panel_candidate(const ResolverTuning& tuning,
                                                                   const SourcePanelComparison& comparison,
                                                                   const ResolverPanelCandidateInput& candidate,
                                                                   const std::vector<CandidateFieldEntry>& entries,
                                                                   const PanelFieldValueMap& field_values,
                                                                   bool include_explanations) {
  // Sets no stored records in the context; the overload below builds them when that pointer is
  // null.
  return score_panel_candidate(candidate, entries,
                               PanelScoringContext{tuning, comparison, field_values, include_explanations});
}

// Scores one candidate in a single pass over its fields: facts common to all fields are worked out
// first, each field is then assessed while the totals build up, and counts, notes and percentages
// are taken from the outcome.
std::optional<ResolverPanelConfidenceResult> score_panel_candidate(const ResolverPanelCandidateInput& candidate,
                                                                   const std::vector<CandidateFieldEntry>& entries,
                                                                   const PanelScoringContext& shared) {
  // No entries gives no result at all, which a caller can tell apart from a result of 0 percent.
  if (entries.empty()) return std::nullopt;
  const ResolverTuning& tuning = shared.tuning;
  const SourcePanelComparison& comparison = shared.comparison;
  // Holds the records when the caller supplied none. It lives in this scope because the context
  // below points into it, and it is built per call, so batch callers should pass a shared one.
  std::optional<StoredSourceRecords> built_stored;
  if (shared.stored_sources == nullptr) built_stored = build_stored_source_records(comparison);
  const PanelScoringContext context{tuning, comparison, shared.field_values, shared.include_explanations,
                                    shared.stored_sources ? shared.stored_sources : &*built_stored};
  ResolverPanelConfidenceResult result;

  std::optional<std::string_view> category_group;
  if (comparison.category_group) category_group = *comparison.category_group;
  // The group goes into the weight lookup as stored; trimming applies only to the note, which is
  // left out when nothing but whitespace remains.
  const double source_weight = tuning_source_weight(tuning, candidate.source, category_group);
  if (category_group) {
    const std::string_view group = trim_unicode_whitespace(*category_group);
    if (!group.empty()) result.notes.push_back("Item type: " + std::string(group) + ".");
  }
  if (std::abs(source_weight) > kEpsilon) {
    result.notes.push_back(source_display_label(candidate.source) + " source weight " +
                           signed_whole_text(source_weight) + ".");
  }

  // The item type profile is built from all of the candidate's entries together, so it is made
  // once here and shared by the fields through the facts.
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(entries.size());
  for (const auto& entry : entries) pairs.emplace_back(entry.key, entry.value);
  const std::optional<std::string> match_value =
      own_source_match_value(comparison, candidate.source, candidate.source_hint);
  // A view into match_value, which therefore has to stay in scope while the view is used.
  std::optional<std::string_view> match_view;
  if (match_value) match_view = *match_value;
  const PanelCandidateFacts facts{
      .candidate = candidate,
      .family_key = sources::pipeline::source_family_key(candidate.source),
      .exact_identifier_match = is_exact_identifier_match(candidate.source, match_view),
      .profile = build_item_type_profile(pairs),
  };
  // Passed by reference through each field's assessment; it has to start fresh for every
  // candidate.
  PanelCandidateTotals totals;
  result.fields = assess_candidate_fields(entries, facts, context, totals);

  std::int64_t scoreable = 0;
  std::int64_t review = 0;
  for (const auto& field : result.fields) {
    // compute_field_confidence sets the score and the flag together, so the two tests agree for
    // its fields; a missing flag would be taken as counting.
    if (field.score && field.counts_toward_confidence.value_or(true)) ++scoreable;
    if (field.review_reason) ++review;
  }
  if (review > 0) {
    result.notes.push_back(std::to_string(review) + (review == 1 ? " value" : " values") +
                           " need review before being added to confidence.");
  }
  // Sorting changes only the order of presentation. The totals were already summed in entry order.
  sort_panel_field_assessments(result.fields);

  const auto percents = panel_candidate_percents(totals, tuning.confidence_ceiling_percent);
  result.percent = percents.percent;
  result.corroboration = percents.corroboration;
  result.field_count = static_cast<std::int64_t>(result.fields.size());
  result.scoreable_field_count = scoreable;
  result.review_field_count = review;
  result.supported_field_count = static_cast<std::int64_t>(totals.supported_count);
  result.conflicting_field_count = static_cast<std::int64_t>(totals.conflicting_count);
  return result;
}

std::vector<ResolverPanelFieldAssessment> assess_candidate_fields(const std::vector<CandidateFieldEntry>& entries,
                                                                  const PanelCandidateFacts& facts,
                                                                  const PanelScoringContext& context,
                                                                  PanelCandidateTotals& totals) {
  std::vector<ResolverPanelFieldAssessment> assessments;
  assessments.reserve(entries.size());
  // Each call also adds to the totals, so an entry must be assessed exactly once or its weight is
  // counted twice.
  for (const auto& entry : entries) assessments.push_back(compute_field_confidence(entry, facts, context, totals));
  return assessments;
}

// Compares one value with those of other source families, decides whether it counts, and fills in
// the assessment to show. As a side effect it adds the field to the candidate's totals.
ResolverPanelFieldAssessment compute_field_confidence(const CandidateFieldEntry& entry,
                                                      const PanelCandidateFacts& facts,
                                                      const PanelScoringContext& context,
                                                      PanelCandidateTotals& totals) {
  const auto& candidate = facts.candidate;
  const std::vector<FieldValueCandidate>& all_values = panel_field_value_candidates(context.field_values, entry.key);
  const FieldValueCandidate own = own_field_value_entry(candidate.source, entry.value, entry.transformation);
  const auto indexed = context.field_values.find(entry.key);
  // Points either into the value map or at the local list below, so large lists are not copied
  // when the family was prepared beforehand. Both a key and a family missing from the map lead to
  // the fallback.
  const std::vector<FieldValueCandidate>* others = nullptr;
  if (indexed != context.field_values.end()) {
    const auto& families = indexed->second.other_families;
    if (const auto found = families.find(facts.family_key); found != families.end()) others = &found->second;
  }
  std::vector<FieldValueCandidate> collected;
  if (others == nullptr) {
    collected = collect_panel_value_entries(all_values, facts.family_key);
    others = &collected;
  }

  CrossSourceOptions options;
  options.match_value = candidate.source_hint;
  options.profile = facts.profile;
  options.include_score_breakdown = context.include_explanations;
  options.include_source_values = context.include_explanations;
  // Null when the key is not in the map, so the assessment gets no deduplicated list for it.
  options.value_entries = indexed == context.field_values.end() ? nullptr : &indexed->second.entries;
  options.stored_sources = context.stored_sources;
  CrossSourceAssessment assessment = assess_cross_source_agreement(
      context.comparison, entry.key, own, *others, all_values, context.tuning, options);

  // The rounded score is used for the tally as well as for display, so the percentage is the mean
  // of the numbers shown on the fields.
  const std::int64_t score = round_score_to_i64(assessment.score);
  const auto [counts, unchecked_identifier] =
      tally_panel_field(assessment, score, entry.key, facts.exact_identifier_match, totals);
  const bool conflict = assessment.status == "conflict";

  ResolverPanelFieldAssessment field;
  field.key = entry.key;
  field.field_path = provenance_field_path_for_key(entry.key);
  field.label = assessment.label;
  field.value = assessment.value;
  field.role = std::string(classify_source_field_role(entry.key));
  // A field that does not count has no score, not a score of 0, and sorts after scored fields of
  // equal weight.
  if (counts) field.score = score;
  field.default_weight = compute_field_importance(context.comparison, entry.key, candidate.source, context.tuning);
  field.effective_weight = assessment.weight;
  field.weight = assessment.weight;
  field.status = assessment.status;
  // The review text replaces the assessment's own reason, and review_reason is what the caller
  // counts for its review note.
  if (unchecked_identifier) {
    field.reason = load_resolver_rules().messages.unchecked_identifier_review;
    field.review_reason = "unchecked_identifier";
  } else {
    field.reason = assessment.reason;
  }
  field.supporting_sources = assessment.supporting_sources;
  if (conflict && assessment.compared_source) field.conflicting_sources.push_back(*assessment.compared_source);
  field.compared_source = assessment.compared_source;
  field.compared_value = assessment.compared_value;
  if (context.include_explanations) {
    // Both builders read the assessment, so they have to run before its source rows are moved out
    // below.
    field.score_breakdown = build_field_score_components(assessment, score, counts);
    field.field_math = build_field_score_formula(assessment, score, counts);
    // The assessment's own rows are large and not read again, so they move.
    field.source_values = assessment.source_values ? std::move(*assessment.source_values)
                                                   : build_field_source_values(assessment, score);
  }
  field.taxonomy_transformation = entry.transformation;
  field.counts_toward_confidence = counts;
  // Counting and automatic use differ for conflicts: a conflicting value still weighs on the
  // percentage but is never offered for automatic use.
  field.can_auto_use = counts && !conflict;
  return field;
}

// Decides a field's standing and adds it to the totals in one step.
PanelFieldStanding tally_panel_field(const CrossSourceAssessment& assessment, std::int64_t score,
                                     std::string_view field_key, bool exact_identifier_match,
                                     PanelCandidateTotals& totals) {
  const bool no_support = assessment.supporting_sources.empty();
  const bool conflict = assessment.status == "conflict";
  PanelFieldStanding standing;
  // All four conditions are needed: an identifier that conflicts, has a supporting source or was
  // matched exactly is not held back for review.
  standing.unchecked_identifier =
      is_identifier_field_key(field_key) && !conflict && no_support && !exact_identifier_match;
  // A base value with score 0, no support and nothing compared says nothing either way, so it is
  // left out of the mean instead of pulling it down. A conflict always counts, as it fails both
  // exclusions.
  standing.counts = !standing.unchecked_identifier &&
                    !(assessment.status == "base" && score == 0 && no_support && !assessment.compared_source);
  if (standing.counts) {
    totals.counted_weight += assessment.weight;
    totals.weighted_score += static_cast<double>(score) * assessment.weight;
  }
  // Corroboration and conflicts are counted whether or not the field counts.
  if (assessment.status == "supported" && assessment.corroborating_family_count > 1) {
    ++totals.supported_count;
    totals.supported_weight += assessment.weight;
  }
  if (conflict) ++totals.conflicting_count;
  return standing;
}

// The percentage is the weighted mean score held between 0 and the ceiling; corroboration is the
// share of counted weight that is supported. Scores 80 at weight 3 and 40 at weight 1 give 280 / 4
// = 70, or 60 under a ceiling of 60. If only the first is supported, corroboration is 3 / 4 = 75.
PanelCandidatePercents panel_candidate_percents(const PanelCandidateTotals& totals, double confidence_ceiling_percent) {
  PanelCandidatePercents percents;
  // Written as a negation so that a NaN weight also returns here, along with zero and negative,
  // before any division.
  if (!(totals.counted_weight > 0)) return percents;
  const double mean = totals.weighted_score / totals.counted_weight;
  // An infinite or NaN mean has no whole-number form, so it becomes 0 before rounding.
  const std::int64_t rounded = std::isfinite(mean) ? round_score_to_i64(mean) : 0;
  // The ceiling is raised to at least 0, so a negative setting gives 0 and not a negative
  // percentage. It does not apply to corroboration.
  const double capped =
      std::min(static_cast<double>(std::max<std::int64_t>(rounded, 0)), std::max(confidence_ceiling_percent, 0.0));
  percents.percent = round_score_to_i64(capped);
  percents.corroboration = round_score_to_i64(totals.supported_weight / totals.counted_weight * 100.0);
  return percents;
}

// Orders by weight, then by score, both descending, with unscored fields last among equal weights.
// The sort is stable, so full ties keep entry order and the output is repeatable.
void sort_panel_field_assessments(std::vector<ResolverPanelFieldAssessment>& assessments) {
  std::stable_sort(assessments.begin(), assessments.end(), [](const auto& a, const auto& b) {
    if (heavier(a.weight, b.weight)) return true;
    if (heavier(b.weight, a.weight)) return false;
    if (a.score && b.score) return *a.score > *b.score;
    return a.score.has_value() && !b.score.has_value();
  });
}

const std::vector<FieldValueCandidate>& panel_field_value_candidates(const PanelFieldValueMap& field_values,
                                                                     std::string_view field_key) {
  // Static, so the reference returned for an unknown key stays valid after the call. For a known
  // key it points into the map and is valid only as long as that entry.
  static const std::vector<FieldValueCandidate> kNone;
  const auto it = field_values.find(std::string(field_key));
  return it == field_values.end() ? kNone : it->second.candidates;
}

// Copies the candidates that count as another family than the given one, in their original order.
std::vector<FieldValueCandidate> collect_panel_value_entries(const std::vector<FieldValueCandidate>& candidates,
                                                             std::string_view family_key) {
  std::vector<FieldValueCandidate> others;
  for (const auto& candidate : candidates) {
    if (is_other_family_candidate(family_key, candidate)) others.push_back(candidate);
  }
  return others;
}

FieldValueCandidate own_field_value_entry(std::string_view source, std::string_view value,
                                          const std::optional<Json>& taxonomy_transformation) {
  FieldValueCandidate own;
  own.source = std::string(source);
  own.value = std::string(value);
  own.taxonomy_transformation = taxonomy_transformation;
  // The candidate's own value enters the comparison with a score of 0, so no earlier score is
  // carried in.
  own.score = 0;
  return own;
}

std::string provenance_field_path_for_key(std::string_view field_key) {
  std::string key = item_specifics::normalize_item_specific_key(field_key);
  // Title and description are top-level fields and keep their bare name; an empty key stays empty
  // so that no path ends in a lone dot. A normalized key "brand" becomes "item_specifics.brand".
  if (key == "title" || key == "description" || key.empty()) return key;
  return "item_specifics." + key;
}

}  // namespace kerbonix::resolution::scoring
