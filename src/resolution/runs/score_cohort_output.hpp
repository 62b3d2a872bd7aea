#pragma once
// The JSON of what the panel score commands answer: the entries and outcome of
// the scoring answer, the entries of the stored-score listing with the view
// that turns one stored row into an entry, the cohort members, and the
// provenance refresh answer. Keys are camelCase and written in the order
// below; a none value is null unless a key is said to be left out. The
// envelope around the entries is score_response_envelope's.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"
#include "resolution/runs/cohort_members.hpp"
#include "resolution/runs/score_cohort.hpp"
#include "settings/source_automation_gates.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::runs {

// {"requestedCount", "scoredCount", "candidates"}.
struct ResolverPanelScoreOutcome {
  std::uint64_t requested_count = 0;
  std::uint64_t scored_count = 0;
  std::vector<ScoreCandidateStatusEntry> candidates;
};

// One scored candidate of the scoring answer. `confidence` is already compacted.
struct ResolverPanelScoreEntry {
  std::string id;
  Json confidence;                                 // null when none
  std::optional<std::string> confidence_signature;
  std::vector<Json> field_projections;             // left out when empty
  std::optional<Json> assessment;                  // null when none
  std::vector<std::string> comparison_source_family_ids;  // left out when empty
};

// One stored score of the listing answer. `confidence` is already compacted.
struct ResolverPanelScoreSnapshotEntry {
  std::string request_signature;
  std::string candidate_key;
  std::vector<std::string> persist_keys;
  Json confidence;  // null when none
  std::optional<std::string> confidence_signature;
  std::vector<std::string> comparison_source_family_ids;  // left out when empty
};

Json score_outcome_to_json(const ResolverPanelScoreOutcome& outcome);
Json score_entry_to_json(const ResolverPanelScoreEntry& entry);
Json score_snapshot_entry_to_json(const ResolverPanelScoreSnapshotEntry& entry);

// {"requestSignature", "candidateKey", "persistKeys"}.
struct ResolverPanelScoreCohortMember {
  std::string request_signature;
  std::string candidate_key;
  std::vector<std::string> persist_keys;
};
Json score_cohort_member_to_json(const ResolverPanelScoreCohortMember& member);

// {"fieldProvenanceJson": text}: the stored provenance as a string.
Json provenance_refresh_answer_json(std::string_view field_provenance_json);

// ---- the stored-score view ----

// One stored score as read for the listing.
struct StoredScoreSnapshotRow {
  std::string candidate_key;
  std::string source_id;
  std::string persist_keys_json;
  std::string confidence_json;
};

// A stored score before compaction.
struct ScoreSnapshotView {
  std::string request_signature;
  std::string candidate_key;
  std::vector<std::string> persist_keys;
  sources::pipeline::ResolverPanelConfidenceResult confidence;
  std::vector<std::string> comparison_source_family_ids;
};

// None when the row is filtered out, its source is unknown or not available,
// its confidence is unreadable, null or saturated, or it compares fewer than
// two families. Dropping is silent: stored data never fails the listing.
std::optional<ScoreSnapshotView> build_panel_score_snapshot_view(const StoredScoreSnapshotRow& row,
                                                                 std::string_view request_signature,
                                                                 const ScoreKeyFilter& filter,
                                                                 const settings::SourceAvailability& availability,
                                                                 const std::set<std::string>& available_families);

// The views of the rows that give one, in row order.
std::vector<ScoreSnapshotView> collect_score_snapshot_views(const std::vector<StoredScoreSnapshotRow>& rows,
                                                            std::string_view request_signature,
                                                            const ScoreKeyFilter& filter,
                                                            const settings::SourceAvailability& availability,
                                                            const std::set<std::string>& available_families);

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {
template <>
inline constexpr auto kFields<resolution::runs::ResolverPanelScoreCohortMember> = fields(
    "ResolverPanelScoreCohortMember",
    field("requestSignature", &resolution::runs::ResolverPanelScoreCohortMember::request_signature),
    field("candidateKey", &resolution::runs::ResolverPanelScoreCohortMember::candidate_key),
    field("persistKeys", &resolution::runs::ResolverPanelScoreCohortMember::persist_keys));
}  // namespace kerbonix::records
