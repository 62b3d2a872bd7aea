// Listing ids come and go, and many name no listing: the counters of a
// (listing, source) pair no token holds are forgotten once a map fills up,
// while a pair in use keeps every counter it has.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::source_coordinator {
namespace {

using P = SourceResultPartition;

template <class Map>
std::size_t entries_of(Map& map) {
  std::lock_guard hold(map.mutex);
  return map.entries.size();
}

// Operations on listing ids seen once, whose tokens are dropped at once.
void pass_through(SourceCoordinator& coordinator, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string listing = "gone-" + std::to_string(i) + std::string(200, 'x');
    (void)begin_source_material_operation(coordinator, ListingId::read(listing).value(), SourceId::ebay, SourceMaterialLane::category());
    (void)claim_source_authority(coordinator, ListingId::read(listing).value(), P::candidate("r" + std::to_string(i)), SourceId::discogs);
    (void)begin_source_candidate_operations(coordinator, ListingId::read(listing).value(), SourceId::bestbuy,
                                            std::vector<P>{P::candidate("c")});
  }
}

TEST(IdlePairs, ManyPassingIdsLeaveABoundedTraceAndTokensInUseKeepTheirCounters) {
  SourceCoordinator coordinator;
  auto material = begin_source_material_operation(coordinator, ListingId::trusted("kept"), SourceId::ebay, SourceMaterialLane::category());
  auto authority = claim_source_authority(coordinator, ListingId::trusted("kept"), P::candidate("r"), SourceId::discogs);
  auto candidate =
      begin_source_candidate_operations(coordinator, ListingId::trusted("kept"), SourceId::bestbuy, std::vector<P>{P::candidate("c")});

  pass_through(coordinator, 3 * static_cast<int>(kClaimMapSweepSize));

  EXPECT_LE(entries_of(coordinator.material_operations), kClaimMapSweepSize);
  EXPECT_LE(entries_of(*coordinator.authority_claims), kClaimMapSweepSize);
  EXPECT_LE(entries_of(*coordinator.candidate_claims), kClaimMapSweepSize);

  // The kept tokens' keys still lead to their counters: later operations on
  // them supersede the tokens.
  ASSERT_TRUE(material.is_current());
  ASSERT_TRUE(authority.is_current());
  ASSERT_TRUE(candidate[0].material.is_current());
  (void)begin_source_material_operation(coordinator, ListingId::trusted("kept"), SourceId::ebay, SourceMaterialLane::category());
  (void)claim_source_authority(coordinator, ListingId::trusted("kept"), P::candidate("r"), SourceId::discogs);
  (void)begin_source_candidate_operations(coordinator, ListingId::trusted("kept"), SourceId::bestbuy, std::vector<P>{P::candidate("c")});
  EXPECT_FALSE(material.is_current());
  EXPECT_FALSE(authority.is_current());
  EXPECT_FALSE(candidate[0].material.is_current());
  EXPECT_FALSE(candidate[0].authority.is_current());
}

// A live claim still gives way on a key a later claim of its pair took, even
// when that later claim's token is gone and the map was swept meanwhile.
TEST(IdlePairs, ALaterClaimOfAPairInUseStaysRememberedThroughASweep) {
  SourceCoordinator coordinator;
  auto older = begin_source_candidate_operations(coordinator, ListingId::trusted("L"), SourceId::bestbuy, std::vector<P>{P::candidate("a")});
  {
    auto newer =
        begin_source_candidate_operations(coordinator, ListingId::trusted("L"), SourceId::bestbuy, std::vector<P>{P::candidate("b")});
    ASSERT_TRUE(claim_authority_scope_keys(newer[0].authority, std::vector<P>{P::candidate("k")}));
  }
  pass_through(coordinator, 2 * static_cast<int>(kClaimMapSweepSize));

  EXPECT_FALSE(claim_authority_scope_keys(older[0].authority, std::vector<P>{P::candidate("k")}))
      << "a later ticket holds k";
  EXPECT_FALSE(older[0].authority.is_current());
}

}  // namespace
}  // namespace kerbonix::source_coordinator
