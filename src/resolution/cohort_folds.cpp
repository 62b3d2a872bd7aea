/*
 * Folds stored rows and lookup maps into smaller in-memory collections, skipping entries that
 * don't qualify instead of reporting an error.
 */
#include "resolution/cohort_folds.hpp"

#include <utility>

namespace kerbonix::resolution {

ReusableScoreMap collect_reusable_stored_scores(std::span<const StoredScoreRow> rows,
                                                const std::unordered_map<std::string, std::string>& current_hashes) {
  ReusableScoreMap out;
  for (const auto& row : rows) {
    if (row.candidate_content_hash.empty()) continue;
    auto current = current_hashes.find(row.candidate_key);
    // A score counts only for the content it was made from, so a candidate that is gone or has a
    // different hash is skipped.
    if (current == current_hashes.end() || current->second != row.candidate_content_hash) continue;
    auto parsed = source_pipeline::parse_resolver_panel_confidence_json(row.confidence_json);
    if (!parsed || !*parsed) continue;
    if (!source_pipeline::check_bucket_scores_unsaturated(*parsed)) continue;
    // For duplicate candidate keys the last row that passes the tests wins; a later row that fails
    // leaves the earlier score in place.
    out.insert_or_assign(row.candidate_key, std::move(**parsed));
  }
  return out;
}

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

}  // namespace kerbonix::resolution
