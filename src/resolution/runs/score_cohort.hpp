#pragma once
// The small rules the panel scoring command and the stored-score listing share:
// which candidates may be scored, how a candidate is keyed, how scored results
// are matched back to the request, and how a scored result becomes a stored
// score row. Nothing here touches the database.
//
// A candidate's key is its `id` trimmed. Maps keyed by candidate key take a
// later value over an earlier one; blank keys never get a status.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "resolution/provenance/record_helpers.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/panel_scoring.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::runs {

// ---- candidate status ----

enum class ScoreCandidateStatus : std::uint8_t { scored, blocked, superseded };
enum class ScoreCandidateStatusReason : std::uint8_t {
  source_disabled,
  auto_score_disabled,
  comparable_evidence_missing,
  superseded,
};

std::string_view score_candidate_status_text(ScoreCandidateStatus status);
std::string_view score_candidate_status_reason_text(ScoreCandidateStatusReason reason);

struct ScoreCandidateState {
  ScoreCandidateStatus status = ScoreCandidateStatus::blocked;
  std::optional<ScoreCandidateStatusReason> reason;
  bool operator==(const ScoreCandidateState&) const = default;
};

// Candidate key -> its latest state; a key written again takes the new state.
using ScoreCandidateStatusMap = std::unordered_map<std::string, ScoreCandidateState>;

// Writes the state under the trimmed key; a blank key is not recorded.
void set_candidate_status(ScoreCandidateStatusMap& statuses, std::string_view key, ScoreCandidateStatus status,
                          std::optional<ScoreCandidateStatusReason> reason);

// One candidate of the answer's outcome: {"id", "status", "reason"}, the reason
// left out when there is none.
struct ScoreCandidateStatusEntry {
  std::string id;
  ScoreCandidateStatus status = ScoreCandidateStatus::blocked;
  std::optional<ScoreCandidateStatusReason> reason;
  bool operator==(const ScoreCandidateStatusEntry&) const = default;
};

Json score_candidate_status_entry_to_json(const ScoreCandidateStatusEntry& entry);

// ---- candidates and scored results ----

using resolution::scoring::ResolverPanelCandidateInput;
using resolution::scoring::ResolverPanelComparisonCandidateInput;
using resolution::scoring::ResolverPanelEvidenceCandidateInput;
// A scored result: the candidate key it belongs to (`id`), its confidence or
// none, and the field projections the scoring made (none for a stored score).
using ScoredCandidate = resolution::scoring::ResolverPanelCandidateScore;

using CandidateSourceMap = std::unordered_map<std::string, SourceId>;
using CandidateContentHashMap = std::unordered_map<std::string, std::string>;
using ScoredResultMap = std::unordered_map<std::string, ScoredCandidate>;
// Candidate key -> the source families its score compares, ascending, at least two.
using ComparisonEvidenceMap = std::unordered_map<std::string, std::vector<std::string>>;

// The `id` trimmed.
std::string candidate_key(const ResolverPanelCandidateInput& candidate);

// What a source's scoring depended on when its candidates were scored; two
// equal entries mean a stored score of that source still stands.
struct SourceScoringContextEntry {
  bool auto_score = false;
  std::vector<resolution::provenance::ResolutionSourceRef> source_refs;
  std::optional<std::pair<std::string, std::string>> pair;
  std::optional<std::array<std::string, 3>> triple;
};
using SourceScoringContextMap = std::unordered_map<SourceId, SourceScoringContextEntry>;

bool source_scoring_context_entries_equal(const SourceScoringContextEntry& a, const SourceScoringContextEntry& b);

// Keeps, in order, the candidates whose source parses to a source whose entry
// allows automatic scoring; the others are marked blocked "auto_score_disabled".
void retain_auto_score_candidates(std::vector<ResolverPanelCandidateInput>& candidates,
                                  const SourceScoringContextMap& contexts, ScoreCandidateStatusMap& statuses);

// Whether the result compares at least two of the allowed source families
// (collect_comparison_source_family_ids over the candidate's own source and the
// families its counted fields name). Yes: the families go into `evidence`
// under the trimmed key, a later result of the same key replacing them. No: the
// key is marked blocked "comparable_evidence_missing".
bool passes_field_threshold(const ScoredCandidate& result, const CandidateSourceMap& sources,
                            const std::set<std::string>& allowed_families, ComparisonEvidenceMap& evidence,
                            ScoreCandidateStatusMap& statuses);

// Keeps, in order, the results `passes_field_threshold` accepts.
void retain_results_with_comparable_evidence(std::vector<ScoredCandidate>& results, const CandidateSourceMap& sources,
                                             const std::set<std::string>& allowed_families,
                                             ComparisonEvidenceMap& evidence, ScoreCandidateStatusMap& statuses);

// Remove the entries of a known source outside `sources`; entries whose source
// is not known stay.
void keep_comparison_candidates_of_sources(std::vector<ResolverPanelComparisonCandidateInput>& candidates,
                                           const std::set<SourceId>& sources);
void keep_provenance_candidates_of_sources(std::vector<ResolverPanelEvidenceCandidateInput>& candidates,
                                           const std::set<SourceId>& sources);

// Candidate key -> source, for candidates of a known source.
CandidateSourceMap map_candidate_sources(const std::vector<ResolverPanelCandidateInput>& candidates);
// Candidate key -> candidate content hash.
CandidateContentHashMap map_candidate_content_hashes(const std::vector<ResolverPanelCandidateInput>& candidates);
// The results' keys, trimmed.
std::unordered_set<std::string> collect_result_keys(const std::vector<ScoredCandidate>& results);
// The i-th candidate's key -> the i-th result, up to the shorter list; absent results skipped.
ScoredResultMap map_results_by_candidate(const std::vector<ResolverPanelCandidateInput>& candidates,
                                         std::vector<std::optional<ScoredCandidate>> results);

// Takes the trimmed key's entry out of `first`, else out of `second`; the
// result answers under the key as it was asked. None when in neither.
std::optional<ScoredCandidate> lookup_score_cohort_entry(std::string_view requested_key, ScoredResultMap& first,
                                                         ScoredResultMap& second);

// For each requested key in order, `lookup_score_cohort_entry`; keys without
// a result are skipped, so a key asked twice is answered at most once per map.
std::vector<ScoredCandidate> take_results_in_request_order(const std::vector<std::string>& requested_keys,
                                                           ScoredResultMap& first, ScoredResultMap& second);

// The candidates' keys in first-seen order, without blanks or repeats.
std::vector<std::string> unique_candidate_keys(const std::vector<ResolverPanelCandidateInput>& candidates);

// Copies of the candidates at the positions, in the positions' order. A
// position outside the list is a broken invariant and ends the process.
std::vector<ResolverPanelCandidateInput> select_candidates_by_index(
    const std::vector<ResolverPanelCandidateInput>& candidates, std::span<const std::size_t> positions);

// ---- canonical order of JSON lists ----

// Each value's compact canonical text with its position.
std::vector<std::pair<std::string, std::size_t>> json_value_sort_keys(const std::vector<Json>& values);
// Ascending by those texts, equal texts keeping their order.
void sort_json_values_by_text(std::vector<Json>& values);

// Each text trimmed; blanks and exact repeats dropped; first order kept.
std::vector<std::string> dedupe_trimmed_texts(const std::vector<std::string>& texts);

// ---- work items and stored rows ----

struct ScoreWorkItem {
  std::string listing_id;
  std::string request_signature;
  std::string candidate_key;           // may be blank
  std::string candidate_content_hash;  // "" when the key has none
  bool include_explanation_payloads = true;
  bool operator==(const ScoreWorkItem&) const = default;
};

// One per candidate, in order; an absent flag counts as true.
std::vector<ScoreWorkItem> build_score_work_items(const std::vector<ResolverPanelCandidateInput>& candidates,
                                                  const ListingId& listing_id, std::string_view request_signature,
                                                  const CandidateContentHashMap& content_hashes,
                                                  std::optional<bool> include_explanation_payloads);

// One scored candidate as it is stored.
struct ScoreSnapshotRow {
  std::string candidate_key;
  std::string source_id;               // "" when the source is not known
  std::string candidate_content_hash;  // "" when none
  std::vector<std::string> persist_keys;
  std::string persist_keys_json;
  std::string confidence_json;  // "null" without a confidence
  bool operator==(const ScoreSnapshotRow&) const = default;
};

// One row per result, in order; the confidence is stored without its
// explanation parts. The first encoding failure fails the whole list.
Result<std::vector<ScoreSnapshotRow>> build_score_snapshot_rows(
    const std::vector<ScoredCandidate>& results,
    const std::optional<std::map<std::string, std::vector<std::string>>>& candidate_persist_keys,
    const CandidateSourceMap& sources, const CandidateContentHashMap& content_hashes);

// The rows whose source has equal entries, allowing automatic scoring, in both maps.
std::unordered_set<std::string> collect_unchanged_source_keys(const std::vector<ScoreSnapshotRow>& rows,
                                                              const SourceScoringContextMap& before,
                                                              const SourceScoringContextMap& after);

}  // namespace kerbonix::resolution::runs
