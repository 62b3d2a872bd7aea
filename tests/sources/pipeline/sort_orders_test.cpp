// The fixed orders of the source commands: lock order of sources, one update
// per source, partitions once each, and the result whose scope was claimed last.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_sort_orders.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Eight ids with bestbuy and kerboai given twice come out as six, ordered by their names. Taking
// locks in one common order keeps two commands with overlapping sources from waiting on each
// other.
TEST(SortOrders, SourcesInTextOrderEachOnce) {
  using S = SourceId;
  EXPECT_EQ(sorted_unique_source_ids({S::wikipedia, S::kerboai, S::ebay, S::bestbuy, S::kerboai, S::wikidata,
                                      S::discogs, S::bestbuy}),
            (std::vector<SourceId>{S::bestbuy, S::discogs, S::ebay, S::kerboai, S::wikidata, S::wikipedia}));
}

// "Discogs" and "discogs" count as one source, as do "kerboai" and "kerbo_ai". Five updates
// therefore become three: k1 and d1 win because they come first in the request, and the survivors
// are then ordered by source.
TEST(SortOrders, TheFirstUpdateOfEachSourceInRequestOrderIsKept) {
  std::vector<SourceResultSelectionUseOriginUpdate> updates;
  for (const auto& [source, result] : std::vector<std::pair<const char*, const char*>>{
           {"kerboai", "k1"}, {"Discogs", "d1"}, {"kerbo_ai", "k2"}, {"discogs", "d2"}, {"bestbuy", "b1"}}) {
    updates.push_back({.sourceId = source, .resultId = result});
  }
  std::vector<std::string> kept;
  for (const auto& u : first_update_per_source(updates)) kept.push_back(*u.resultId);
  EXPECT_EQ(kept, (std::vector<std::string>{"b1", "d1", "k1"}));
}

// Lot indexes sort as numbers: 2 comes before 10, which plain digits would reverse. The index also
// outranks the candidate, so lot 9 with "z" precedes lot 10 with "a".
TEST(SortOrders, PartitionsByTheirSortTextEachOnce) {
  using P = SourceResultPartition;
  const auto sorted = sorted_unique_partitions({P::discogs_lot_candidate(10, "a"), P::candidate("b"), P::discogs_lot(2),
                                                P::results(), P::discogs_lot(10), P::candidate("b"),
                                                P::discogs_lot_candidate(9, "z")});
  EXPECT_EQ(sorted, (std::vector<P>{P::results(), P::candidate("b"), P::discogs_lot(2), P::discogs_lot(10),
                                    P::discogs_lot_candidate(9, "z"), P::discogs_lot_candidate(10, "a")}));
}

TEST(SortOrders, TheResultClaimedLastIsChosenNotTheOneClaimedMost) {
  SourceCoordinator coordinator;
  // The function returns a position in this list, so the expected values below are indexes and not
  // release numbers.
  const std::vector<std::string> results{"release:1", "release:2", "release:3", "nothing"};
  auto key_of = [](const std::string& r) { return std::optional<std::string>(r); };
  // Without claims the last result in the list is the choice.
  EXPECT_EQ(latest_claimed_result(coordinator, ListingId::trusted("L"), SourceId::discogs, std::nullopt, std::span(results), key_of), 3U);

  // Three claims on the first result against one later claim on the second: a choice by number of
  // claims would give index 0.
  for (int i = 0; i < 3; ++i) {
    (void)source_coordinator::claim_source_authority(coordinator, ListingId::trusted("L"), SourceResultPartition::candidate("release:1"),
                                                     SourceId::discogs);
  }
  (void)source_coordinator::claim_source_authority(coordinator, ListingId::trusted("L"), SourceResultPartition::candidate("release:2"),
                                                   SourceId::discogs);
  // The unclaimed results after release:2 do not win by position. The last entry is the choice
  // only while nothing in the list is claimed.
  EXPECT_EQ(latest_claimed_result(coordinator, ListingId::trusted("L"), SourceId::discogs, std::nullopt, std::span(results), key_of), 1U);

  // With a lot index the lot candidate's claims count.
  (void)source_coordinator::claim_source_authority(
      coordinator, ListingId::trusted("L"), SourceResultPartition::discogs_lot_candidate(4, "release:3"), SourceId::discogs);
  // Index 2 is release:3, which was claimed only as a candidate of lot 4.
  EXPECT_EQ(latest_claimed_result(coordinator, ListingId::trusted("L"), SourceId::discogs, 4, std::span(results), key_of), 2U);
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
