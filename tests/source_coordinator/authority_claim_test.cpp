/*
 * Checks how claims on a listing, source and partition supersede one another: a claim yields a
 * token with a ticket, and a later overlapping claim makes that token stale. Table tests send
 * pairs of claims and whole batches through a fresh coordinator. The threaded tests hold an
 * authority or commit lock themselves, start a batch with std::async and read queue lengths to
 * learn which lock it has reached, so the order of waiting, checking and releasing matters in
 * them. The remaining tests cover reported wait times, ticket lookup and the reduction of tokens
 * to current scopes.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "test_support.hpp"

namespace kerbonix::source_coordinator {
namespace {

using P = SourceResultPartition;

// Both claims of a row use the same listing and source, so only the source and the order of the
// two partitions decide the outcome.
struct PairCase {
  const char* name;
  SourceId source;
  P earlier;
  P later;
  bool earlier_stays_current;
};

class AuthoritySupersede : public ::testing::TestWithParam<PairCase> {};

// The later token must be current in every row. The earlier one is checked in two ways that have
// to agree: is_current, and lock_source_authority_token, which yields a value exactly when the
// token is current.
TEST_P(AuthoritySupersede, LaterClaimDecidesTheEarlierToken) {
  const PairCase& c = GetParam();
  SourceCoordinator coordinator;
  auto earlier = claim_source_authority(coordinator, ListingId::trusted("L"), c.earlier, c.source);
  auto later = claim_source_authority(coordinator, ListingId::trusted("L"), c.later, c.source);
  EXPECT_TRUE(later.is_current());
  EXPECT_EQ(earlier.is_current(), c.earlier_stays_current);
  EXPECT_EQ(lock_source_authority_token(earlier).has_value(), c.earlier_stays_current);
}

// Rows differ mainly in what overlaps. On discogs a lot covers plain candidates and the candidates
// of its own lot: lot candidate (1, "k") goes stale under lot 1, while (2, "k") survives it. A
// plain candidate names no lot and so displaces a lot candidate of lot 3. Results and candidates
// displace each other in either order, and two different candidates coexist. The same candidate
// and lot pair on ebay leaves the earlier token current.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthoritySupersede,
    ::testing::Values(
        PairCase{"SameScope", SourceId::ebay, P::candidate("a"), P::candidate("a"), false},
        PairCase{"ResultsAfterResults", SourceId::ebay, P::results(), P::results(), false},
        PairCase{"DiscogsResultsOverCandidate", SourceId::discogs, P::candidate("a"),
                 P::results(), false},
        PairCase{"DiscogsResultsOverLot", SourceId::discogs, P::discogs_lot(2), P::results(),
                 false},
        PairCase{"DiscogsCandidateOverResults", SourceId::discogs, P::results(),
                 P::candidate("b"), false},
        PairCase{"BestBuyCandidatesCoexist", SourceId::bestbuy, P::candidate("a"),
                 P::candidate("b"), true},
        PairCase{"BestBuyCandidateOverResults", SourceId::bestbuy, P::results(),
                 P::candidate("a"), false},
        PairCase{"BestBuyResultsOverCandidate", SourceId::bestbuy, P::candidate("a"),
                 P::results(), false},
        PairCase{"OverlapIsDiscogsOnly", SourceId::ebay, P::candidate("a"), P::discogs_lot(1),
                 true},
        PairCase{"DiscogsLotOverCandidate", SourceId::discogs, P::candidate("x"),
                 P::discogs_lot(1), false},
        PairCase{"DiscogsLotOverSameLot", SourceId::discogs, P::discogs_lot(1), P::discogs_lot(1),
                 false},
        PairCase{"DiscogsLotOverItsLotCandidate", SourceId::discogs,
                 P::discogs_lot_candidate(1, "k"), P::discogs_lot(1), false},
        PairCase{"DiscogsLotLeavesOtherLot", SourceId::discogs, P::discogs_lot(2),
                 P::discogs_lot(1), true},
        PairCase{"DiscogsLotLeavesOtherLotsCandidate", SourceId::discogs,
                 P::discogs_lot_candidate(2, "k"), P::discogs_lot(1), true},
        PairCase{"DiscogsCandidateOverLotCandidate", SourceId::discogs,
                 P::discogs_lot_candidate(3, "k"), P::candidate("z"), false},
        PairCase{"DiscogsCandidatesCoexist", SourceId::discogs, P::candidate("a"),
                 P::candidate("b"), true},
        PairCase{"DiscogsLotCandidatesCoexist", SourceId::discogs,
                 P::discogs_lot_candidate(1, "a"), P::discogs_lot_candidate(1, "b"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A results claim would make the ebay candidate stale if it shared both listing and source. Each
// of the first three such claims differs in one of them, so the candidate stays current.
TEST(AuthorityClaim, OtherSourcesAndListingsAreIndependent) {
  SourceCoordinator coordinator;
  auto ebay = claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("a"), SourceId::ebay);
  auto other_listing = claim_source_authority(coordinator, ListingId::trusted("M"), P::results(), SourceId::ebay);
  auto other_source = claim_source_authority(coordinator, ListingId::trusted("L"), P::results(), SourceId::bestbuy);
  auto trimmed = claim_source_authority(coordinator, ListingId::read(" L ").value(), P::results(), SourceId::wikidata);
  EXPECT_TRUE(ebay.is_current());
  EXPECT_TRUE(other_listing.is_current());
  EXPECT_TRUE(other_source.is_current());
  EXPECT_EQ(trimmed.listing_id, "L");
  // The em space is trimmed as well, so this claim lands on listing L and ebay and finally
  // supersedes the candidate.
  claim_source_authority(coordinator, ListingId::read("L\u2003").value(), P::results(), SourceId::ebay);
  EXPECT_FALSE(ebay.is_current());
}

// The expected flags count returned tokens, not requested claims; the two differ when a batch
// repeats a claim.
struct BatchCase {
  const char* name;
  std::vector<SourceAuthorityClaim> claims;
  std::vector<bool> current;  // per returned token
};

class AuthorityBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(AuthorityBatch, RegistersDistinctClaimsInRequestOrder) {
  const BatchCase& c = GetParam();
  SourceCoordinator coordinator;
  // The batch is the first claimant on a fresh coordinator, which is why token i must carry ticket
  // i + 1.
  auto outcome = claim_source_authorities(coordinator, ListingId::trusted("L"), c.claims);
  // A fatal check, because the loop below indexes the tokens by the expected size.
  ASSERT_EQ(outcome.tokens.size(), c.current.size());
  for (std::size_t i = 0; i < c.current.size(); ++i) {
    EXPECT_EQ(outcome.tokens[i].is_current(), c.current[i]) << "token " << i;
    EXPECT_EQ(outcome.tokens[i].ticket, i + 1) << "tickets follow request order";
  }
  // Every lock is free again when the batch returns.
  EXPECT_EQ(authority_lock_for(coordinator, ListingId::trusted("L"))->queued(), 0u);
  for (SourceId source : kAllSourceIds)
    EXPECT_EQ(commit_lock_for(coordinator, ListingId::trusted("L"), source)->queued(), 0u);
}

// A batch can return tokens that are already stale: in CandidateThenResults ticket 2 supersedes
// ticket 1 of the same call. In RepeatedClaimOnce the third claim equals the first and is dropped,
// leaving two tokens with tickets 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthorityBatch,
    ::testing::Values(
        BatchCase{"CandidateThenResults",
                  {{P::candidate("a"), SourceId::ebay}, {P::results(), SourceId::ebay}},
                  {false, true}},
        BatchCase{"ResultsThenCandidate",
                  {{P::results(), SourceId::ebay}, {P::candidate("a"), SourceId::ebay}},
                  {false, true}},
        BatchCase{"RepeatedClaimOnce",
                  {{P::candidate("a"), SourceId::ebay},
                   {P::candidate("b"), SourceId::ebay},
                   {P::candidate("a"), SourceId::ebay}},
                  {true, true}},
        BatchCase{"SameScopeOtherSourceIsDistinct",
                  {{P::results(), SourceId::wikipedia}, {P::results(), SourceId::wikidata}},
                  {true, true}},
        BatchCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The request order is wikipedia, bestbuy, kerboai, but the locks are taken as bestbuy, kerboai,
// wikipedia. One fixed order keeps two callers that need several locks from each holding one the
// other waits for.
TEST(AuthorityClaim, BatchTakesCommitLocksInSourceTextOrder) {
  SourceCoordinator coordinator;
  auto kerboai = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::kerboai);
  auto bestbuy = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::bestbuy);
  auto wikipedia = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::wikipedia);
  auto held = SourceCommitGuard::acquire(kerboai);

  const std::vector<SourceAuthorityClaim> claims = {{P::results(), SourceId::wikipedia},
                                                     {P::results(), SourceId::bestbuy},
                                                     {P::results(), SourceId::kerboai}};
  // No fatal assertion may stand between here and the release. An early return would destroy this
  // future before the guard declared above it, and the destructor of a std::async future waits for
  // its task, which needs that lock.
  auto batch = std::async(std::launch::async,
                          [&] { return claim_source_authorities(coordinator, ListingId::trusted("L"), claims); });
  // The queue length counts the holder too: one for this test's guard and one for the waiting
  // batch.
  testing::wait_for_queue(*kerboai, 2, "the batch on the kerboai lock");
  // Blocked on kerboai: bestbuy, before it in text order, is held; wikipedia,
  // after it, is not taken yet.
  EXPECT_EQ(bestbuy->queued(), 1u);
  EXPECT_EQ(wikipedia->queued(), 0u);
  held.release();
  auto outcome = testing::await_or_die(batch, "the batch");
  ASSERT_EQ(outcome.tokens.size(), 3u);
  // Tokens come back in request order whatever the lock order was, and each carries the very lock
  // object that commit_lock_for handed out.
  EXPECT_EQ(outcome.tokens[0].source_id, SourceId::wikipedia);
  EXPECT_EQ(outcome.tokens[0].commit_lock, wikipedia);
  EXPECT_EQ(outcome.tokens[2].commit_lock, kerboai);
}

TEST(AuthorityClaim, BatchWaitsForTheListingsAuthorityLockFirst) {
  SourceCoordinator coordinator;
  auto authority = authority_lock_for(coordinator, ListingId::trusted("L"));
  auto held = SourceCommitGuard::acquire(authority);
  const SourceAuthorityClaim claim{P::results(), SourceId::ebay};
  auto batch = std::async(std::launch::async, [&] {
    return claim_source_authorities(coordinator, ListingId::trusted("L"), std::span(&claim, 1));
  });
  testing::wait_for_queue(*authority, 2, "the batch on the authority lock");
  // No ticket is drawn and no commit lock taken before the authority lock.
  EXPECT_EQ(coordinator.claim_ticket.load(), 0u);
  EXPECT_EQ(commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::ebay)->queued(), 0u);
  // Another listing's claims go on meanwhile.
  auto other = std::async(std::launch::async, [&] {
    // Same source but another listing: this claim finishes while L is blocked, so neither the
    // authority lock nor the commit lock is shared between listings.
    return claim_source_authority(coordinator, ListingId::trusted("M"), P::results(), SourceId::ebay);
  });
  EXPECT_TRUE(testing::await_or_die(other, "a claim on another listing").is_current());
  held.release();
  EXPECT_EQ(testing::await_or_die(batch, "the batch").tokens.size(), 1u);
}

// The waits are read from the program clock, which the test moves while the
// batch is blocked.
class ClaimWaitTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The steady clock reads micros_ through this, so TearDown must drop the override before the
    // fixture is destroyed.
    set_clock_override({.utc = [] { return SystemTime{}; },
                        .steady = [this] {
                          return SteadyTime{} + std::chrono::microseconds(micros_.load());
                        },
                        .sleep = [](std::chrono::nanoseconds) {}});
  }
  void TearDown() override { set_clock_override({}); }
  void advance(std::chrono::microseconds by) { micros_ += by.count(); }

  // Atomic because the test thread advances it while the batch thread reads the clock. Only
  // differences matter to the reported waits.
  std::atomic<std::int64_t> micros_{5'000'000};
};

// The waits are cut down, not rounded: 1,500,900 microseconds give 1500 ms and 250,999 give 250
// ms.
TEST_F(ClaimWaitTimes, ReportsWholeMillisecondsOfEachWait) {
  SourceCoordinator coordinator;
  auto authority = authority_lock_for(coordinator, ListingId::trusted("L"));
  auto ebay = commit_lock_for(coordinator, ListingId::trusted("L"), SourceId::ebay);
  auto held_authority = SourceCommitGuard::acquire(authority);
  auto held_commit = SourceCommitGuard::acquire(ebay);

  const std::vector<SourceAuthorityClaim> claims = {{P::results(), SourceId::ebay},
                                                     {P::results(), SourceId::bestbuy}};
  auto batch = std::async(std::launch::async,
                          [&] { return claim_source_authorities(coordinator, ListingId::trusted("L"), claims); });
  // The clock may move only once the batch is queued; time that passes before its wait begins
  // would be missing from the reported figure.
  testing::wait_for_queue(*authority, 2, "the batch on the authority lock");
  advance(std::chrono::microseconds(1'500'900));
  held_authority.release();
  testing::wait_for_queue(*ebay, 2, "the batch on the ebay commit lock");
  advance(std::chrono::microseconds(250'999));
  held_commit.release();

  auto outcome = testing::await_or_die(batch, "the batch");
  EXPECT_EQ(outcome.authority_claim_lock_wait_ms, 1500u);
  EXPECT_EQ(outcome.source_commit_lock_wait_ms, 250u);
}

// The three claims draw tickets 1, 2 and 3, so scope "t" answers 3 and "u" answers 2. Zero means
// that the scope was never claimed.
TEST(AuthorityClaim, TicketOfAScopeIsItsLatestClaim) {
  SourceCoordinator coordinator;
  EXPECT_EQ(authority_claim_ticket(coordinator, ListingId::trusted("L"), SourceId::wikipedia, P::candidate("t")), 0u);
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("t"), SourceId::wikipedia);
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("u"), SourceId::wikipedia);
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("t"), SourceId::wikipedia);
  EXPECT_EQ(authority_claim_ticket(coordinator, ListingId::read(" L").value(), SourceId::wikipedia, P::candidate("t")), 3u);
  EXPECT_EQ(authority_claim_ticket(coordinator, ListingId::trusted("L"), SourceId::wikipedia, P::candidate("u")), 2u);
  EXPECT_EQ(authority_claim_ticket(coordinator, ListingId::trusted("L"), SourceId::wikidata, P::candidate("t")), 0u);
  // A supersede by a neighbouring claim does not change a scope's ticket.
  EXPECT_EQ(authority_claim_ticket(coordinator, ListingId::trusted("L"), SourceId::wikipedia, P::results()), 0u);
}

TEST(AuthorityClaim, CurrentScopesSkipStaleTokensAndRepeats) {
  SourceCoordinator coordinator;
  const std::vector<SourceAuthorityClaim> claims = {{P::candidate("a"), SourceId::ebay},
                                                     {P::candidate("b"), SourceId::ebay},
                                                     {P::results(), SourceId::bestbuy}};
  auto outcome = claim_source_authorities(coordinator, ListingId::trusted("L"), claims);
  // Claiming "a" again makes the first token stale. The list below is then stale "a", "b", bestbuy
  // results and "b" once more, which leaves two scopes in order of first appearance.
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("a"), SourceId::ebay);
  std::vector<SourceAuthorityToken> tokens = outcome.tokens;
  tokens.push_back(outcome.tokens[1]);
  auto scopes = current_authority_scopes(tokens);
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[0], (SourceScope{SourceId::ebay, P::candidate("b")}));
  EXPECT_EQ(scopes[1], (SourceScope{SourceId::bestbuy, P::results()}));
}

}  // namespace
}  // namespace kerbonix::source_coordinator
