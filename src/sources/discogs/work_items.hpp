#pragma once
// The work items of a batch apply: one Discogs candidate per requested match,
// addressed by position. Its release summary is fetched (a chunk of items in
// parallel), its scopes are claimed, and its result is merged into the
// listing. These are the per-item steps the apply command runs.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::sources::discogs {

using DiscogsWorkItemResult = Result<DiscogsListingSearchResult>;
using DiscogsScopeList = std::vector<SourceResultPartition>;

// Fetches the release summary of the work item at each position, all of them
// in parallel on the task pool, as a manual match (no further candidates, no
// query), and answers one result per position in the order of the positions.
// A failed fetch is its result. A position past the list ends the process.
// Blocking: call it from a worker, never the event loop.
std::vector<DiscogsWorkItemResult> spawn_discogs_work_item_summaries(db::Pool& pool,
                                                                     std::span<const DiscogsCandidate> work_items,
                                                                     std::span<const std::size_t> positions);

// For each position, in order, the scopes its work item claims: the requested
// "kind:id", then the key its fetched summary selected (none for a failed
// fetch), each normalised as a Discogs result id and skipped when it does not
// normalise; lot-scoped when the operation at that position is for a lot item.
// Two equal scopes are both kept. `results[i]` belongs to `positions[i]`.
std::vector<DiscogsScopeList> discogs_operation_candidate_keys(std::span<const DiscogsCandidate> work_items,
                                                               std::span<const std::size_t> positions,
                                                               std::span<const DiscogsWorkItemResult> results,
                                                               std::span<const SourceCandidateOperation> operations);

// Copies of `scope_lists[p]` for each position p, in the order given; a
// position with no list ends the process.
std::vector<DiscogsScopeList> pick_discogs_work_item_scopes(std::span<const std::size_t> positions,
                                                            std::span<const DiscogsScopeList> scope_lists);

// (position, result) pairs, paired by place up to the shorter list, whose
// position is in `keep`, in order.
std::vector<std::pair<std::size_t, DiscogsWorkItemResult>> filter_discogs_work_item_results(
    std::span<const std::size_t> positions, std::span<const DiscogsWorkItemResult> results,
    const std::set<std::size_t>& keep);

struct DiscogsOperationScopeIndex {
  std::vector<std::size_t> first_positions;  // the first operation of each distinct scope, in order
  std::vector<std::size_t> groups;           // per operation, the place of its scope in first_positions
  friend bool operator==(const DiscogsOperationScopeIndex&, const DiscogsOperationScopeIndex&) = default;
};
// Groups the operations by their scope (same kind and contents).
DiscogsOperationScopeIndex index_discogs_operations_by_scope(std::span<const SourceCandidateOperation> operations);

}  // namespace kerbonix::sources::discogs
