/*
 * Carries out the per-item steps of a batch apply over shared lists that are addressed by
 * position. A fetch yields one result per position, and the scope step reads the selected key out
 * of those results, so the fetch has to come first. Picking and filtering then narrow scopes and
 * results to chosen positions, while the index groups operations that share a scope. Nothing is
 * kept between calls; the caller carries the lists and must keep them aligned.
 */
#include "sources/discogs/work_items.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "ebay/api/request_fanout.hpp"
#include "records/text_helpers.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/release_resolution.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::discogs {

namespace {

constexpr std::string_view kWorkItemMustExist = "Discogs provider work item must exist";

// The lot item an operation's scope belongs to, if any.
std::optional<std::int64_t> operation_lot_index(std::span<const SourceCandidateOperation> operations,
                                                std::size_t position) {
  // Unlike a position past the work items, one past the operations is tolerated: the item then
  // gets plain candidate scopes.
  if (position >= operations.size()) return std::nullopt;
  const SourceResultPartition& scope = operations[position].authority.partition;
  if (scope.kind == SourceResultPartition::Kind::discogs_lot_candidate ||
      scope.kind == SourceResultPartition::Kind::discogs_lot)
    return scope.lot_index;
  return std::nullopt;
}

}  // namespace

std::vector<DiscogsWorkItemResult> spawn_discogs_work_item_summaries(db::Pool& pool,
                                                                     std::span<const DiscogsCandidate> work_items,
                                                                     std::span<const std::size_t> positions) {
  // Every position is checked before the first fetch starts, so the lambda below can index without
  // a check and a bad position stops the process before any work is under way.
  for (std::size_t position : positions) {
    if (position >= work_items.size()) fatal(kWorkItemMustExist);
  }
  // `i` is the place within this chunk, not the position in the batch: with positions {4, 7},
  // fetch(1) loads work item 7.
  auto fetch = [&](std::size_t i) -> DiscogsWorkItemResult {
    const DiscogsCandidate candidate = work_items[positions[i]];
    return fetch_discogs_release_summary(pool, candidate, {}, {}, "manual", nullptr);
  };
  // The caller sizes its chunks; every fetch of this one runs at once.
  return ebay::api::run_chunked_request_fanout<DiscogsListingSearchResult>(positions.size(), fetch,
                                                                           std::max<std::size_t>(1, positions.size()));
}

std::vector<DiscogsScopeList> discogs_operation_candidate_keys(std::span<const DiscogsCandidate> work_items,
                                                               std::span<const std::size_t> positions,
                                                               std::span<const DiscogsWorkItemResult> results,
                                                               std::span<const SourceCandidateOperation> operations) {
  std::vector<DiscogsScopeList> lists;
  lists.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t position = positions[i];
    if (position >= work_items.size()) fatal(kWorkItemMustExist);
    const DiscogsCandidate& item = work_items[position];
    const std::optional<std::int64_t> lot = operation_lot_index(operations, position);

    // Slot 0 holds the requested key and slot 1 the key the fetched summary selected; this order
    // becomes the order of the scopes.
    std::optional<std::string> keys[2];
    keys[0] = records::build_kind_id_key(item.kind, std::to_string(item.id));
    // Results are indexed by `i`, not by `position`. A failed fetch or a results list that is too
    // short leaves this slot empty, and the item still claims its requested key.
    if (i < results.size() && results[i]) keys[1] = discogs_selected_candidate_key(results[i]->match);

    DiscogsScopeList scopes;
    for (const auto& key : keys) {
      if (!key) continue;
      auto normalized = pipeline::normalize_source_result_id(SourceId::discogs, *key);
      if (!normalized) continue;
      scopes.push_back(lot ? SourceResultPartition::discogs_lot_candidate(*lot, std::move(*normalized))
                           : SourceResultPartition::candidate(std::move(*normalized)));
    }
    // Pushed even when no key normalised, so that list `i` keeps belonging to positions[i].
    lists.push_back(std::move(scopes));
  }
  return lists;
}

std::vector<DiscogsScopeList> pick_discogs_work_item_scopes(std::span<const std::size_t> positions,
                                                            std::span<const DiscogsScopeList> scope_lists) {
  std::vector<DiscogsScopeList> picked;
  picked.reserve(positions.size());
  for (std::size_t position : positions) {
    // Here the position indexes the scope lists directly, so they must be laid out by position.
    // Positions {2, 0} over three lists give list 2, then list 0.
    if (position >= scope_lists.size()) fatal(kWorkItemMustExist);
    picked.push_back(scope_lists[position]);
  }
  return picked;
}

std::vector<std::pair<std::size_t, DiscogsWorkItemResult>> filter_discogs_work_item_results(
    std::span<const std::size_t> positions, std::span<const DiscogsWorkItemResult> results,
    const std::set<std::size_t>& keep) {
  std::vector<std::pair<std::size_t, DiscogsWorkItemResult>> kept;
  const std::size_t count = std::min(positions.size(), results.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (keep.contains(positions[i])) kept.emplace_back(positions[i], results[i]);
  }
  return kept;
}

// Scopes are compared by value in a linear search, and `distinct` only points into `operations`.
// For scopes A, A, B the result is first_positions {0, 2} and groups {0, 0, 1}: a group is a place
// in first_positions, not an operation's position.
DiscogsOperationScopeIndex index_discogs_operations_by_scope(std::span<const SourceCandidateOperation> operations) {
  DiscogsOperationScopeIndex index;
  std::vector<const SourceResultPartition*> distinct;
  index.groups.reserve(operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const SourceResultPartition& scope = operations[i].authority.partition;
    auto found = std::ranges::find_if(distinct, [&](const SourceResultPartition* seen) { return *seen == scope; });
    if (found == distinct.end()) {
      // The size is read before the push below, so it is the place the new scope is about to take.
      index.groups.push_back(distinct.size());
      distinct.push_back(&scope);
      index.first_positions.push_back(i);
    } else {
      index.groups.push_back(static_cast<std::size_t>(found - distinct.begin()));
    }
  }
  return index;
}

}  // namespace kerbonix::sources::discogs
