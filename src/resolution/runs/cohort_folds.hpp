#pragma once
// Reductions the panel score cohort makes over its stored rows: which stored
// scores may stand in for a fresh scoring, what each member of the cohort
// answers, and which persist keys the listed candidates bring along.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::runs {

// One stored score as the reuse check reads it.
struct StoredScoreRow {
  std::string candidate_key;
  std::string candidate_content_hash;
  std::string confidence_json;
};

using ReusableScoreMap = std::unordered_map<std::string, sources::pipeline::ResolverPanelConfidenceResult>;

// The stored scores whose candidate is unchanged (same non-empty content hash
// as now) and whose confidence reads back and is not saturated, by candidate
// key; a later row of a key replaces an earlier one. Unreadable rows are
// passed over: a damaged stored score only means scoring again.
ReusableScoreMap collect_reusable_stored_scores(std::span<const StoredScoreRow> rows,
                                                const std::unordered_map<std::string, std::string>& current_hashes);

// One member of the active cohort: its key, and the candidate it was scored
// as when the caller still has it (its source, values and hint shape the
// member's assessment).
struct ScoreCohortMember {
  std::string candidate_key;
  std::optional<resolution::scoring::ResolverPanelCandidateInput> candidate;
};

struct ScoreCohortMemberRow {
  ScoreCohortMember member;
  std::vector<std::string> persist_keys;  // listed under the member's trimmed key
  std::optional<Json> assessment;         // only from a reusable stored score
};

// One row per member, in member order. Assessments are built only when asked
// for and some stored score is reusable.
std::vector<ScoreCohortMemberRow> collect_score_cohort_member_rows(
    std::span<const ScoreCohortMember> members,
    const std::map<std::string, std::vector<std::string>>& persist_keys_by_candidate, const ReusableScoreMap& reusable,
    bool include_assessments);

// Every persist key of every listed candidate key, except `excluded`; keys
// missing from the map bring nothing.
std::unordered_set<std::string> collect_related_persist_keys(
    const std::unordered_map<std::string, std::unordered_set<std::string>>& persist_keys_by_candidate,
    std::span<const std::string> candidate_keys, std::string_view excluded);

}  // namespace kerbonix::resolution::runs
