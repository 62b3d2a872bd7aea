#pragma once
// The fixed orders the source commands put their lists in before they take
// locks, drop repeats or pick one result. Every sort is stable: callers keep
// the first or the last of a run of equals.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::pipeline {

// The sources of a batch in identifier-text order, each once: the order in
// which their locks and claims are taken, so two batches never wait on each
// other's locks in opposite orders.
std::vector<SourceId> sorted_unique_source_ids(std::vector<SourceId> sources);

// The updates of one batch in the text order of their sources, the first
// update of each source (in request order) kept. An update whose source names
// no source sorts by its id trimmed and ASCII lower-cased.
std::vector<SourceResultSelectionUseOriginUpdate> first_update_per_source(
    std::vector<SourceResultSelectionUseOriginUpdate> updates);
// The text an update sorts by: its source's identifier text.
std::string use_origin_update_source_text(const SourceResultSelectionUseOriginUpdate& update);
bool use_origin_update_before(const SourceResultSelectionUseOriginUpdate& a,
                              const SourceResultSelectionUseOriginUpdate& b);

// The scope a result key of `source` claims: its candidate, or for Discogs
// with a lot index the lot candidate; none when the key does not normalise.
std::optional<SourceResultPartition> claim_scope_of_result_key(SourceId source, std::string_view result_key,
                                                               std::optional<std::int64_t> lot_index);

// Of the results, the one whose scope holds the latest authority claim; with
// no claims (or equal tickets) the last in the list. `result_key_of(element)`
// gives an optional result key; none counts as never claimed. Empty lists
// give none.
template <class T, class KeyOf>
std::optional<std::size_t> latest_claimed_result(SourceCoordinator& coordinator, const ListingId& listing_id,
                                                 SourceId source, std::optional<std::int64_t> lot_index,
                                                 std::span<const T> results, KeyOf&& result_key_of) {
  if (results.empty()) return std::nullopt;
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::uint64_t ticket = 0;
    const std::optional<std::string> key = result_key_of(results[i]);
    if (key) {
      if (auto scope = claim_scope_of_result_key(source, *key, lot_index)) {
        ticket = source_coordinator::authority_claim_ticket(coordinator, listing_id, source, *scope);
      }
    }
    keyed.emplace_back(ticket, i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return keyed.back().second;
}

}  // namespace kerbonix::sources::pipeline
