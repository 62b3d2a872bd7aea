#pragma once
// Scoring the candidates of the resolver panel: each candidate (a source's
// result offered for the listing) gets one assessment per proposed field,
// judged against what the other sources say, and a confidence percent from the
// weighted field scores. A run builds the listing's scoring context and every
// field's values once, then scores the candidates in contiguous chunks on up
// to 8 workers; the result is in candidate order either way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/scoring/bucket_assembly.hpp"
#include "resolution/scoring/cross_source.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

// The result of one candidate; in memory only.
struct ResolverPanelCandidateScore {
  std::string id;
  std::optional<ResolverPanelConfidenceResult> result;  // none when the candidate proposes no field
  std::vector<CategoryFieldProjection> projections;
};

// A field's values from every source, and the same deduplicated.
struct PanelFieldValueEntry {
  std::vector<FieldValueCandidate> candidates;
  FieldValueEntries entries;
  // Family key -> collect_panel_value_entries of the candidates, for the
  // families a run scores; collected at the field when a family is missing.
  std::map<std::string, std::vector<FieldValueCandidate>, std::less<>> other_families;
};
using PanelFieldValueMap = std::unordered_map<std::string, PanelFieldValueEntry>;

// What every worker of a run reads; built before the first starts.
struct PanelScoringContext {
  const ResolverTuning& tuning;
  const SourcePanelComparison& comparison;
  const PanelFieldValueMap& field_values;
  bool include_explanations = false;
  // The comparison's stored sources; each candidate builds its own when null.
  const StoredSourceRecords* stored_sources = nullptr;
};

// The running totals of one candidate.
struct PanelCandidateTotals {
  double counted_weight = 0;
  double weighted_score = 0;
  std::uint64_t supported_count = 0;
  double supported_weight = 0;
  std::uint64_t conflicting_count = 0;
};

// What holds for every field of one candidate.
struct PanelCandidateFacts {
  const ResolverPanelCandidateInput& candidate;
  std::string family_key;
  bool exact_identifier_match = false;
  ItemTypeProfile profile;
};

struct ResolverPanelScoringOptions {
  std::optional<std::string> title_hint;
  std::optional<ResolverPanelLocalInput> local_input;
  std::optional<std::string> excluded_title;
  item_specifics::CategoryAspectIndex category_aspects;
  std::vector<std::string> requested_field_keys;
  bool include_explanation_payloads = false;
  // Processors to spread the candidates over; 0 asks the system.
  unsigned available_parallelism = 0;
};

inline constexpr std::size_t kMaxPanelScoringWorkers = 8;

// The system's processor count, 1 when it cannot tell.
unsigned system_available_parallelism();

// The chunk size of a run: 0 means score on the calling thread (fewer than 2
// usable processors or candidates), else ceil(n / min(processors, n, 8)).
std::size_t panel_scoring_chunk_size(std::size_t candidate_count, unsigned available_parallelism);

// Fails only when a worker threw: "resolver panel scoring worker panicked: "
// and what it threw.
Result<std::vector<ResolverPanelCandidateScore>> run_resolver_panel_scoring(
    const ScoringListingRow& listing, const ResolverTuning& tuning,
    const std::vector<ResolverPanelCandidateInput>& candidates, const ResolverPanelScoringOptions& options);

// Every candidate through the category's taxonomy transforms, in order.
std::vector<PreparedPanelCandidate> prepare_panel_candidates(const std::vector<ResolverPanelCandidateInput>& candidates,
                                                             const ResolverTuning& tuning,
                                                             const SourcePanelComparison& comparison,
                                                             bool transforms_enabled);

// Every field key of the prepared candidates, once each, with its values.
PanelFieldValueMap build_panel_field_value_map(const std::vector<PreparedPanelCandidate>& prepared,
                                               const SourcePanelComparison& comparison, const ResolverTuning& tuning);
// `stored_sources` as for field_value_candidates_for_key.
PanelFieldValueEntry build_panel_field_value_entry(const SourcePanelComparison& comparison,
                                                   const ResolverTuning& tuning, std::string_view field_key,
                                                   const StoredSourceRecords* stored_sources = nullptr);

// Every field's values of other families, once for each family among the
// candidates, as every candidate of that family compares with them.
void add_panel_other_family_values(PanelFieldValueMap& field_values,
                                   const std::vector<ResolverPanelCandidateInput>& candidates);

using PanelChunkScorer = std::function<std::vector<ResolverPanelCandidateScore>(
    std::span<const ResolverPanelCandidateInput>, std::span<const PreparedPanelCandidate>,
    const PanelScoringContext&)>;

// The positions present in both slices, in order.
std::vector<ResolverPanelCandidateScore> score_panel_candidate_chunk(
    std::span<const ResolverPanelCandidateInput> candidates, std::span<const PreparedPanelCandidate> prepared,
    const PanelScoringContext& context);

// The whole lists as one chunk on the calling thread.
std::vector<ResolverPanelCandidateScore> score_panel_candidates_in_order(
    const std::vector<ResolverPanelCandidateInput>& candidates, const std::vector<PreparedPanelCandidate>& prepared,
    const PanelScoringContext& context);

// Consecutive chunks of `chunk_size` (at least 1), one worker each, joined in
// chunk order after all have ended. `scorer` replaces the chunk body in tests.
Result<std::vector<ResolverPanelCandidateScore>> score_panel_candidates_parallel(
    const std::vector<ResolverPanelCandidateInput>& candidates, const std::vector<PreparedPanelCandidate>& prepared,
    std::size_t chunk_size, const PanelScoringContext& context, const PanelChunkScorer& scorer = {});

// None when the candidate has no field entry.
std::optional<ResolverPanelConfidenceResult> score_panel_candidate(const ResolverTuning& tuning,
                                                                   const SourcePanelComparison& comparison,
                                                                   const ResolverPanelCandidateInput& candidate,
                                                                   const std::vector<CandidateFieldEntry>& entries,
                                                                   const PanelFieldValueMap& field_values,
                                                                   bool include_explanations);
// The same within a run, sharing what the run built once.
std::optional<ResolverPanelConfidenceResult> score_panel_candidate(const ResolverPanelCandidateInput& candidate,
                                                                   const std::vector<CandidateFieldEntry>& entries,
                                                                   const PanelScoringContext& context);

// One assessment per entry, in entry order.
std::vector<ResolverPanelFieldAssessment> assess_candidate_fields(const std::vector<CandidateFieldEntry>& entries,
                                                                  const PanelCandidateFacts& facts,
                                                                  const PanelScoringContext& context,
                                                                  PanelCandidateTotals& totals);

ResolverPanelFieldAssessment compute_field_confidence(const CandidateFieldEntry& entry,
                                                      const PanelCandidateFacts& facts,
                                                      const PanelScoringContext& context,
                                                      PanelCandidateTotals& totals);

// How one assessed field stands: whether it counts toward the candidate's
// confidence and whether it is an identifier no other source has checked.
struct PanelFieldStanding {
  bool counts = false;
  bool unchecked_identifier = false;
};

// Decides the field's standing from its assessment and rounded score and adds
// its share to the candidate's totals.
PanelFieldStanding tally_panel_field(const CrossSourceAssessment& assessment, std::int64_t score,
                                     std::string_view field_key, bool exact_identifier_match,
                                     PanelCandidateTotals& totals);

struct PanelCandidatePercents {
  std::int64_t percent = 0;
  std::int64_t corroboration = 0;
};

// The weighted mean of the counted scores, kept within 0 and the ceiling, and
// the share of the counted weight that well-corroborated fields carry; both 0
// when nothing counts.
PanelCandidatePercents panel_candidate_percents(const PanelCandidateTotals& totals, double confidence_ceiling_percent);

// Stable: weight descending (NaN after every number), then score descending
// with an absent score last.
void sort_panel_field_assessments(std::vector<ResolverPanelFieldAssessment>& assessments);

// The key's values from the map; empty when the key has none.
const std::vector<FieldValueCandidate>& panel_field_value_candidates(const PanelFieldValueMap& field_values,
                                                                     std::string_view field_key);

// Copies of the values of other families that are not blank, in order.
std::vector<FieldValueCandidate> collect_panel_value_entries(const std::vector<FieldValueCandidate>& candidates,
                                                             std::string_view family_key);

// The candidate's own value as a value candidate: score 0, nothing else known.
FieldValueCandidate own_field_value_entry(std::string_view source, std::string_view value,
                                          const std::optional<Json>& taxonomy_transformation);

// "title" and "description" as they are, "" for a key with nothing left,
// "item_specifics.<key>" otherwise.
std::string provenance_field_path_for_key(std::string_view field_key);

}  // namespace kerbonix::resolution::scoring
