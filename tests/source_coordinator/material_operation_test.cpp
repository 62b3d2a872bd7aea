/*
 * Checks how operations on source material supersede one another and how the commit lock of a
 * (listing, source) pair guards their writes. A begin registers under that lock and returns a
 * token; locking the token later yields a guard only if no newer begin has made it stale. The
 * table covers which lanes supersede which, and later tests hold a guard on purpose to observe
 * begins and owners that wait. Others follow the lifetime of the locks, which live through the
 * tokens that refer to them, and the combined claim that gives material and authority one ticket.
 */
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source_coordinator/source_coordinator.hpp"
#include "test_support.hpp"

namespace kerbonix::source_coordinator {
namespace {

using Lane = SourceMaterialLane;

// One call to make. The id is kept as raw text and goes through ListingId::read, so rows can test
// trimming.
struct Begin {
  std::string listing_id;
  SourceId source;
  SourceMaterialLane lane;
};

struct SupersedeCase {
  const char* name;
  std::vector<Begin> begins;
  // Must be as long as begins, since the test pairs the two by index.
  std::vector<bool> current;  // per begin, after all of them
};

class MaterialSupersede : public ::testing::TestWithParam<SupersedeCase> {};

// All begins run before the first check, so each expectation describes the final state and not the
// moment the token was made.
TEST_P(MaterialSupersede, LeavesExactlyTheExpectedTokensCurrent) {
  const SupersedeCase& c = GetParam();
  SourceCoordinator coordinator;
  std::vector<SourceMaterialToken> tokens;
  for (const auto& b : c.begins)
    tokens.push_back(begin_source_material_operation(coordinator, ListingId::read(b.listing_id).value(), b.source, b.lane));
  // Fatal on purpose: the loop below indexes current by token position and would run past its end
  // if a row were too short.
  ASSERT_EQ(tokens.size(), c.current.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The guard from the line below is dropped at the end of each pass. Kept longer, it would
    // block the next token of the same pair.
    EXPECT_EQ(tokens[i].is_current(), c.current[i]) << "token " << i;
    // The write gate agrees with currency: a stale token never gets the lock.
    auto guard = lock_source_material_operation(tokens[i]);
    EXPECT_EQ(guard.has_value(), c.current[i]) << "token " << i;
  }
}

// Rows list begins in call order. Lots 0 and 3 followed by results give {false, false, true},
// while results followed by lots 1 and 2 leave all three current: superseding runs from the wide
// lane to the narrow one, not back. Analysis and item specifics relate the same way. The row name
// becomes part of the test name, so googletest needs it unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, MaterialSupersede,
    ::testing::Values(
        SupersedeCase{"SameKeyTwice",
                      {{"L", SourceId::bestbuy, Lane::results()},
                       {"L", SourceId::bestbuy, Lane::results()}},
                      {false, true}},
        SupersedeCase{"StaleForGoodAfterItsSupersederIsSuperseded",
                      {{"L", SourceId::ebay, Lane::category()},
                       {"L", SourceId::ebay, Lane::category()},
                       {"L", SourceId::ebay, Lane::category()}},
                      {false, false, true}},
        SupersedeCase{"DiscogsResultsSupersedesEveryLot",
                      {{"L", SourceId::discogs, Lane::discogs_lot(0)},
                       {"L", SourceId::discogs, Lane::discogs_lot(3)},
                       {"L", SourceId::discogs, Lane::results()}},
                      {false, false, true}},
        SupersedeCase{"DiscogsLotsLeaveResultsAndOtherLots",
                      {{"L", SourceId::discogs, Lane::results()},
                       {"L", SourceId::discogs, Lane::discogs_lot(1)},
                       {"L", SourceId::discogs, Lane::discogs_lot(2)}},
                      {true, true, true}},
        SupersedeCase{"DiscogsSameLotTwice",
                      {{"L", SourceId::discogs, Lane::discogs_lot(1)},
                       {"L", SourceId::discogs, Lane::discogs_lot(1)}},
                      {false, true}},
        SupersedeCase{"DiscogsResultsLeavesOtherListingsLots",
                      {{"M", SourceId::discogs, Lane::discogs_lot(0)},
                       {"L", SourceId::discogs, Lane::results()}},
                      {true, true}},
        SupersedeCase{"AnalysisSupersedesItemSpecifics",
                      {{"L", SourceId::kerboai, Lane::item_specifics()},
                       {"L", SourceId::kerboai, Lane::analysis()}},
                      {false, true}},
        SupersedeCase{"ItemSpecificsLeavesAnalysis",
                      {{"L", SourceId::kerboai, Lane::analysis()},
                       {"L", SourceId::kerboai, Lane::item_specifics()}},
                      {true, true}},
        SupersedeCase{"AnalysisLeavesOtherListingsItemSpecifics",
                      {{"M", SourceId::kerboai, Lane::item_specifics()},
                       {"L", SourceId::kerboai, Lane::analysis()}},
                      {true, true}},
        SupersedeCase{"TrimmedIdIsTheSameKey",
                      {{" \tL\u00A0\u3000", SourceId::bestbuy, Lane::results()},
                       {"L", SourceId::bestbuy, Lane::results()}},
                      {false, true}},
        SupersedeCase{"InnerBlanksMakeAnotherKey",
                      {{"L 1", SourceId::bestbuy, Lane::results()},
                       {"L1", SourceId::bestbuy, Lane::results()}},
                      {true, true}},
        SupersedeCase{"OtherLanesSourcesAndListingsAreIndependent",
                      {{"L", SourceId::ebay, Lane::results()},
                       {"L", SourceId::ebay, Lane::category()},
                       {"M", SourceId::ebay, Lane::results()},
                       {"L", SourceId::wikidata, Lane::results()},
                       {"L", SourceId::wikipedia, Lane::results()}},
                      {true, true, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain material operation has no partition, and zero stands for "no ticket" both in the token
// and in its counter.
TEST(MaterialOperation, TokenCarriesTrimmedIdAndNoClaim) {
  SourceCoordinator coordinator;
  auto token = begin_source_material_operation(coordinator, ListingId::read("  L ").value(), SourceId::discogs,
                                               Lane::discogs_lot(4));
  EXPECT_EQ(token.listing_id, "L");
  EXPECT_EQ(token.lane, Lane::discogs_lot(4));
  EXPECT_FALSE(token.partition.has_value());
  EXPECT_EQ(token.ticket, 0u);
  EXPECT_EQ(token.counter->ticket.load(), 0u);
  // Compares handles, not contents: the token must hold the very lock that a lookup by trimmed id
  // returns.
  EXPECT_EQ(token.commit_lock, commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::discogs));
  // No claim ticket is spent on material operations.
  EXPECT_EQ(coordinator.claim_ticket.load(), 0u);
}

TEST(MaterialOperation, MaterialAndCandidateClaimsNeverSupersedeEachOther) {
  SourceCoordinator coordinator;
  auto material = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs,
                                                  Lane::results());
  // The scopes are chosen to clash if the two kinds shared counters: a material begin on the
  // results lane supersedes every discogs lot, so it would also hit the lot 1 operation.
  const SourceResultPartition scopes[] = {SourceResultPartition::results(),
                                          SourceResultPartition::discogs_lot(1)};
  auto operations = begin_source_candidate_operations(coordinator, ListingId::trusted("L"), SourceId::discogs, scopes);
  EXPECT_TRUE(material.is_current());
  // The first check showed that candidates leave material alone; this begin tests the opposite
  // direction.
  auto later = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs,
                                               Lane::results());
  EXPECT_TRUE(later.is_current());
  EXPECT_TRUE(operations[0].material.is_current());
  EXPECT_TRUE(operations[1].material.is_current());
}

struct MatchCase {
  const char* listing_id;
  SourceId source;
  SourceMaterialLane lane;
  bool matches;
};

// The token is for lot 2 of L on discogs. Each failing row changes one part of that: letter case
// of the id, lot number, kind of lane or source. The row with blanks still matches, because the id
// is trimmed when read.
TEST(MaterialOperation, TokenMatchesOnlyItsOwnWrite) {
  SourceCoordinator coordinator;
  auto token = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs,
                                               Lane::discogs_lot(2));
  const MatchCase cases[] = {
      {"L", SourceId::discogs, Lane::discogs_lot(2), true},
      {" L\n", SourceId::discogs, Lane::discogs_lot(2), true},
      {"l", SourceId::discogs, Lane::discogs_lot(2), false},
      {"L", SourceId::discogs, Lane::discogs_lot(3), false},
      {"L", SourceId::discogs, Lane::results(), false},
      {"L", SourceId::ebay, Lane::discogs_lot(2), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(source_material_token_matches(token, ListingId::read(c.listing_id).value(), c.source, c.lane), c.matches)
        << c.listing_id << " " << source_id_text(c.source) << " "
        << source_material_lane_text(c.lane);
  // Matching looks at identity only, not at currency.
  begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs, Lane::results());
  // The results lane has just superseded lot 2, yet the match below still holds, so a caller needs
  // the currency check as well before writing.
  EXPECT_FALSE(token.is_current());
  EXPECT_TRUE(source_material_token_matches(token, ListingId::trusted("L"), SourceId::discogs, Lane::discogs_lot(2)));
}

// Handles are compared for identity. Holding a throughout keeps its lock alive, so the second
// lookup has to find the same one and cannot make a fresh one.
TEST(CommitLock, OnePerPairAndFreeUntilTaken) {
  SourceCoordinator coordinator;
  auto a = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::ebay);
  EXPECT_EQ(a, commit_lock_for(coordinator, ListingId::read("\tL ").value(), SourceId::ebay));
  EXPECT_NE(a, commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::discogs));
  EXPECT_NE(a, commit_lock_for(coordinator, ListingId::trusted("M"), SourceId::ebay));
  EXPECT_EQ(a->queued(), 0u);
}

// Listing ids come and go: their locks last while a token, guard or waiter
// needs them, and no longer.
TEST(CommitLock, ALockLastsWhileATokenNeedsItAndGoesAfter) {
  SourceCoordinator coordinator;
  std::optional<SourceMaterialToken> kept;
  for (int i = 0; i < 200; ++i) {
    const std::string listing = "listing-" + std::to_string(i) + std::string(4096, 'x');
    auto material = begin_source_material_operation(coordinator, ListingId::trusted(listing), SourceId::ebay, Lane::results());
    auto authority =
        claim_source_authority(coordinator, ListingId::trusted(listing), SourceResultPartition::results(), SourceId::discogs);
    // The returned guard is a temporary that dies at the end of the statement, so the lock is free
    // again before the next line.
    EXPECT_TRUE(lock_source_material_operation(material).has_value());
    EXPECT_TRUE(lock_source_authority_token(authority).has_value());
    // A copy of the first token is the one thing that outlives the loop.
    if (i == 0) kept = material;
  }
  EXPECT_TRUE(coordinator.authority_locks.empty());
  // The loop touched 200 listings with two sources each, 400 pairs in all. Only the pair of the
  // kept token, listing 0 on ebay, still has a lock.
  EXPECT_EQ(coordinator.commit_locks.size(), 1u);
  {
    // A later writer of the kept token's pair takes the very same lock.
    auto later = begin_source_material_operation(coordinator, kept->listing_id, SourceId::ebay, Lane::category());
    // If the entry had been dropped while kept still referred to it, the later writer would get a
    // different lock and the two writes could overlap.
    EXPECT_EQ(later.commit_lock, kept->commit_lock);
    // The later token now holds the lock alone, so the entry stays until the block ends and then
    // goes.
    kept.reset();
    EXPECT_EQ(coordinator.commit_locks.size(), 1u);
  }
  EXPECT_TRUE(coordinator.commit_locks.empty());
}

// Both begins use a lane other than the writer's or another source, so any waiting comes from the
// pair's lock and not from superseding.
TEST(CommitLock, BeginWaitsForAWriteOfItsPairOnly) {
  SourceCoordinator coordinator;
  auto writer = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::ebay, Lane::results());
  auto guard = lock_source_material_operation(writer);
  ASSERT_TRUE(guard);

  auto ebay_begin = std::async(std::launch::async, [&] {
    return begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::ebay, Lane::category());
  });
  // Two in the queue means the holder and one waiter. Waiting for this first matters: otherwise
  // the check below could pass merely because the other thread had not started.
  testing::wait_for_queue(*writer.commit_lock, 2, "begin on the held pair");
  // A zero wait only polls the future; timeout means the begin has not returned.
  EXPECT_EQ(ebay_begin.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Runs while the ebay guard is still held, so finishing at all shows that the other pair has its
  // own lock.
  auto discogs_begin = std::async(std::launch::async, [&] {
    return begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs, Lane::results());
  });
  EXPECT_TRUE(testing::await_or_die(discogs_begin, "begin on another pair").is_current());

  // The write that passed its check is not superseded while it holds the lock.
  EXPECT_TRUE(writer.is_current());
  // The ebay begin cannot finish before this, so the guard must go before its future is awaited.
  guard.reset();
  EXPECT_TRUE(testing::await_or_die(ebay_begin, "begin after the guard is dropped").is_current());
  EXPECT_TRUE(writer.is_current());  // another lane
}

// Shows that currency is checked after the lock is obtained. A check made only before waiting
// would let the owner write although a newer operation had registered in the meantime.
TEST(CommitLock, TokenSupersededWhileWaitingGetsNothing) {
  SourceCoordinator coordinator;
  auto token = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::bestbuy, Lane::results());
  auto lock = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::bestbuy);
  // Takes the pair's lock without any token, so the test controls when the waiting owner may go
  // on.
  auto writer = SourceCommitGuard::acquire(lock);

  auto waiting = std::async(std::launch::async,
                            [&] { return lock_source_material_operation(token).has_value(); });
  // The owner must already be queued when the newer operation registers; otherwise its token would
  // be stale before it asked, which is a simpler case.
  testing::wait_for_queue(*lock, 2, "the waiting owner");
  // Whoever holds the pair's lock may register; this supersedes the waiter.
  auto newer = register_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::bestbuy,
                                                  Lane::results(), lock);
  // Lets the waiter in. It obtains the lock, finds its token stale and has to give the lock back
  // by itself.
  writer.release();
  EXPECT_FALSE(testing::await_or_die(waiting, "the superseded owner"));
  EXPECT_EQ(lock->queued(), 0u);  // released at once, not kept
  EXPECT_TRUE(lock_source_material_operation(newer).has_value());
}

TEST(CommitLock, GuardMayBeReleasedOnAnotherThread) {
  SourceCoordinator coordinator;
  auto token = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::ebay, Lane::results());
  auto guard = lock_source_material_operation(token);
  ASSERT_TRUE(guard);
  // The guard is moved into the thread and released there. A plain std::mutex must be unlocked by
  // the thread that locked it, so the commit lock cannot rely on that. The join makes sure the
  // release is over before the next attempt.
  std::thread([g = std::move(*guard)]() mutable { g.release(); }).join();
  auto again = std::async(std::launch::async,
                          [&] { return lock_source_material_operation(token).has_value(); });
  EXPECT_TRUE(testing::await_or_die(again, "lock after a cross-thread release"));
}

TEST(MaterialAndAuthority, RegistersBothUnderOneTicket) {
  SourceCoordinator coordinator;
  // Takes ticket 1, and the claim on lot 5 takes ticket 2. The material begin after them draws
  // none, so the combined call below gets 3.
  auto earlier_claim = claim_source_authority(coordinator, ListingId::trusted("L"), SourceResultPartition::discogs_lot(2),
                                              SourceId::discogs);
  auto other_lot = claim_source_authority(coordinator, ListingId::trusted("L"), SourceResultPartition::discogs_lot(5),
                                          SourceId::discogs);
  auto earlier_material =
      begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::discogs, Lane::discogs_lot(2));

  auto both = begin_source_material_and_authority_claim(coordinator, ListingId::read(" L").value(), SourceId::discogs,
                                                        Lane::discogs_lot(2));
  // The partition follows from the lane: a lot lane claims the same lot.
  EXPECT_EQ(both.authority.partition, SourceResultPartition::discogs_lot(2));
  EXPECT_EQ(both.material.lane, Lane::discogs_lot(2));
  EXPECT_EQ(both.material.ticket, both.authority.ticket);
  EXPECT_EQ(both.authority.ticket, 3u);
  EXPECT_EQ(both.material.commit_lock, both.authority.commit_lock);
  EXPECT_TRUE(both.material.is_current());
  EXPECT_TRUE(both.authority.is_current());
  EXPECT_FALSE(earlier_claim.is_current());
  EXPECT_FALSE(earlier_material.is_current());
  // Lot 5 is a separate scope, so the claim on lot 2 leaves it current.
  EXPECT_TRUE(other_lot.is_current());
  // The tokens are still alive here, but the locks are already free: registering holds them only
  // for the length of the call.
  EXPECT_EQ(authority_lock_for(coordinator, ListingId::trusted("L"))->queued(), 0u);
  EXPECT_EQ(both.material.commit_lock->queued(), 0u);

  auto ebay = begin_source_material_and_authority_claim(coordinator, ListingId::trusted("L"), SourceId::ebay,
                                                        Lane::category());
  // The category lane has no partition of its own kind here, so its claim covers the whole results
  // of the source.
  EXPECT_EQ(ebay.authority.partition, SourceResultPartition::results());
}

}  // namespace
}  // namespace kerbonix::source_coordinator
