/*
 * Works purely on rows and maps the caller has already loaded, with no database access or shared
 * state. The map of reusable scores built by the first function is what the member rows draw their
 * assessments from. Collecting related persist keys is an independent union over another map.
 */
#include "resolution/runs/cohort_folds.hpp"

#include <utility>

#include "core/utf8_text.hpp"
#include "resolution/provenance/confidence_assessment.hpp"

namespace kerbonix::resolution::runs {

// The cheap hash comparison comes before the JSON parse. A row replaces an earlier one of its key
// only if it passes every check itself: a good row followed by a damaged one leaves the good score
// in place.
ReusableScoreMap collect_reusable_stored_scores(std::span<const StoredScoreRow> rows,
                                                const std::unordered_map<std::string, std::string>& current_hashes) {
  ReusableScoreMap out;
  for (const auto& row : rows) {
    if (row.candidate_content_hash.empty()) continue;
    auto current = current_hashes.find(row.candidate_key);
    if (current == current_hashes.end() || current->second != row.candidate_content_hash) continue;
    auto parsed = sources::pipeline::parse_resolver_panel_confidence_json(row.confidence_json);
    // Parsing can fail outright or succeed with no result; both cases pass the row over.
    if (!parsed || !*parsed) continue;
    if (!sources::pipeline::check_bucket_scores_unsaturated(*parsed)) continue;
    out.insert_or_assign(row.candidate_key, std::move(**parsed));
  }
  return out;
}

std::vector<ScoreCohortMemberRow> collect_score_cohort_member_rows(
    std::span<const ScoreCohortMember> members,
    const std::map<std::string, std::vector<std::string>>& persist_keys_by_candidate, const ReusableScoreMap& reusable,
    bool include_assessments) {
  std::vector<ScoreCohortMemberRow> rows;
  rows.reserve(members.size());
  const bool look_up = include_assessments && !reusable.empty();
  for (const auto& member : members) {
    ScoreCohortMemberRow row{member, {}, std::nullopt};
    // Persist keys are found under the trimmed key, but the stored score below is looked up by the
    // key exactly as the member carries it, because the reusable map is keyed by untrimmed row
    // keys.
    const std::string key(trim_unicode_whitespace(member.candidate_key));
    if (auto listed = persist_keys_by_candidate.find(key); listed != persist_keys_by_candidate.end()) {
      row.persist_keys = listed->second;
    }
    if (look_up) {
      if (auto stored = reusable.find(member.candidate_key); stored != reusable.end()) {
        // Without the original candidate, one carrying only the key stands in, so the stored score
        // still yields an assessment.
        resolution::scoring::ResolverPanelCandidateInput candidate =
            member.candidate.value_or(resolution::scoring::ResolverPanelCandidateInput{.id = member.candidate_key});
        row.assessment = resolution::provenance::compute_field_confidence_assessment(candidate, stored->second,
                                                                               &persist_keys_by_candidate);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The result is a set, so a persist key shared by several candidates appears once. The exclusion
// is an exact comparison without trimming.
std::unordered_set<std::string> collect_related_persist_keys(
    const std::unordered_map<std::string, std::unordered_set<std::string>>& persist_keys_by_candidate,
    std::span<const std::string> candidate_keys, std::string_view excluded) {
  std::unordered_set<std::string> out;
  for (const auto& key : candidate_keys) {
    auto found = persist_keys_by_candidate.find(key);
    if (found == persist_keys_by_candidate.end()) continue;
    for (const auto& persist_key : found->second) {
      if (persist_key != excluded) out.insert(persist_key);
    }
  }
  return out;
}

}  // namespace kerbonix::resolution::runs
