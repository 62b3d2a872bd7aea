/*
 * Exercises candidate operations, each a pair of tokens, material and authority, that share a
 * scope, a ticket and a commit lock. Operations are begun for a list of scopes;
 * lock_source_candidate_operations then takes their common commit lock, answers which positions
 * are still current and registers further keys for them. The later tests call the key claims
 * directly, one token at a time. The coordinator keeps a separate claim map for each side, leading
 * from a scope to a counter, so the tests compare counter pointers to see which token holds a key.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source_coordinator/source_coordinator.hpp"
#include "test_support.hpp"

namespace kerbonix::source_coordinator {
namespace {

using P = SourceResultPartition;
using Keys = std::vector<P>;

// The listing goes through ListingId::read, so surrounding blanks are trimmed and " L " reaches
// the same claims as "L".
std::vector<SourceCandidateOperation> begin_ops(SourceCoordinator& c, SourceId source,
                                                Keys scopes, std::string listing = "L") {
  return begin_source_candidate_operations(c, ListingId::read(listing).value(), source, scopes);
}

// The counter that a claim map holds for a key, or null.
SourceClaimCounterPtr holder(SourceClaimMap& map, SourceId source, const P& scope) {
  // The mutex guards the entries against a claim that changes them during the lookup. The key is
  // fixed to listing "L", so claims on another listing are not found here.
  std::lock_guard hold(map.mutex);
  auto found = map.entries.find(ScopeKey{"L", source, scope});
  return found == map.entries.end() ? nullptr : found->second;
}

// Scopes a, b, a give three operations but only two distinct ones: positions 0 and 2 share their
// counters and ticket 1, and b gets ticket 2.
TEST(CandidateOperations, RepeatedScopesShareOneOperation) {
  SourceCoordinator coordinator;
  auto ops = begin_ops(coordinator, SourceId::bestbuy,
                       {P::candidate("a"), P::candidate("b"), P::candidate("a")}, " L ");
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].material.counter, ops[2].material.counter);
  EXPECT_EQ(ops[0].authority.counter, ops[2].authority.counter);
  EXPECT_NE(ops[0].material.counter, ops[1].material.counter);
  EXPECT_EQ(ops[0].material.ticket, 1u);
  EXPECT_EQ(ops[1].material.ticket, 2u);
  EXPECT_EQ(ops[2].authority.ticket, 1u);
  // Two tickets for two distinct scopes: the material and authority tokens of an operation use one
  // ticket together, and the repeat draws none.
  EXPECT_EQ(coordinator.claim_ticket.load(), 2u);
  for (const auto& op : ops) {
    EXPECT_EQ(op.material.listing_id, "L");
    EXPECT_EQ(op.material.lane, SourceMaterialLane::results());
    EXPECT_EQ(op.material.partition, op.authority.partition);
    EXPECT_EQ(op.material.ticket, op.authority.ticket);
    EXPECT_EQ(op.material.commit_lock, op.authority.commit_lock);
    EXPECT_EQ(op.material.candidate_claims, coordinator.candidate_claims);
    EXPECT_EQ(op.authority.authority_claims, coordinator.authority_claims);
    EXPECT_TRUE(op.material.is_current());
    EXPECT_TRUE(op.authority.is_current());
  }
  EXPECT_EQ(authority_lock_for(coordinator, ListingId::trusted("L"))->queued(), 0u);
  EXPECT_EQ(ops[0].material.commit_lock->queued(), 0u);
}

// There is no source in a row, since the test runs all of them on discogs.
struct MaterialCase {
  const char* name;
  P earlier;
  P later;
  bool earlier_material_current;
};

class CandidateMaterialSupersede : public ::testing::TestWithParam<MaterialCase> {};

// Only the material token is examined. The later operation need not be kept: beginning it is
// enough to supersede the earlier one.
TEST_P(CandidateMaterialSupersede, OverlapRuleOfDiscogs) {
  const MaterialCase& c = GetParam();
  SourceCoordinator coordinator;
  auto earlier = begin_ops(coordinator, SourceId::discogs, {c.earlier});
  begin_ops(coordinator, SourceId::discogs, {c.later});
  EXPECT_EQ(earlier[0].material.is_current(), c.earlier_material_current);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CandidateMaterialSupersede,
    ::testing::Values(
        MaterialCase{"SameScope", P::candidate("a"), P::candidate("a"), false},
        MaterialCase{"CandidatesCoexist", P::candidate("a"), P::candidate("b"), true},
        MaterialCase{"LotOverCandidate", P::candidate("a"), P::discogs_lot(1), false},
        MaterialCase{"LotCandidateOverCandidate", P::candidate("a"),
                     P::discogs_lot_candidate(1, "k"), false},
        MaterialCase{"OtherLotLeavesLotCandidate", P::discogs_lot_candidate(2, "k"),
                     P::discogs_lot(1), true},
        // Unlike authority claims, results material is neither superseded by
        // nor supersedes narrower material.
        MaterialCase{"CandidateLeavesResults", P::results(), P::candidate("a"), true},
        MaterialCase{"ResultsLeavesCandidate", P::candidate("a"), P::results(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// On discogs a lot and a plain candidate overlap, as LotOverCandidate shows. On ebay the two are
// simply different scopes, so the earlier material stays current.
TEST(CandidateOperations, NonDiscogsMaterialIsOnlySupersededOnItsOwnScope) {
  SourceCoordinator coordinator;
  auto earlier = begin_ops(coordinator, SourceId::ebay, {P::discogs_lot(1)});
  begin_ops(coordinator, SourceId::ebay, {P::candidate("a")});
  EXPECT_TRUE(earlier[0].material.is_current());
}

TEST(CandidateOperations, LockAnswersOnlyTheCurrentPositions) {
  SourceCoordinator coordinator;
  auto ops = begin_ops(coordinator, SourceId::discogs,
                       {P::results(), P::candidate("a"), P::candidate("b")});
  // The authority side of results was superseded by the later candidate
  // claims of the same batch; its material stays current.
  EXPECT_TRUE(ops[0].material.is_current());
  EXPECT_FALSE(ops[0].authority.is_current());
  // This takes ticket 4 on "b" and makes both tokens of the third operation stale.
  begin_ops(coordinator, SourceId::discogs, {P::candidate("b")});

  // A position counts as current only if both of its tokens are. Position 0 has current material
  // but stale authority, position 1 has both, and position 2 has neither, so only 1 is answered.
  auto locked = lock_source_candidate_operations(ops, {});
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(locked->current_positions, (std::vector<std::size_t>{1}));
  EXPECT_EQ(locked->guard.lock(), ops[0].material.commit_lock.get());
  // A queue of one is the returned guard itself: the caller owns the commit lock until it releases
  // the guard.
  EXPECT_EQ(ops[0].material.commit_lock->queued(), 1u);
  locked->guard.release();
  EXPECT_EQ(ops[0].material.commit_lock->queued(), 0u);
}

// The ebay commit lock stays held throughout, so a call that waited for it before checking its
// input would never return and the wait on the future would fail.
TEST(CandidateOperations, LockRefusesBadSetsBeforeWaiting) {
  SourceCoordinator coordinator;
  auto ebay = begin_ops(coordinator, SourceId::ebay, {P::candidate("a")});
  auto bestbuy = begin_ops(coordinator, SourceId::bestbuy, {P::candidate("a")});
  auto other_listing = begin_ops(coordinator, SourceId::ebay, {P::candidate("a")}, "M");
  auto held = SourceCommitGuard::acquire(ebay[0].material.commit_lock);

  auto results = std::async(std::launch::async, [&] {
    std::vector<std::string> messages;
    auto empty = lock_source_candidate_operations({}, {});
    // An unexpected success is stored as an empty string. It then fails the comparison below, and
    // error() is not called on a result that has none.
    messages.push_back(empty ? "" : empty.error().message);
    const std::vector<SourceCandidateOperation> mixed = {ebay[0], bestbuy[0]};
    auto two_sources = lock_source_candidate_operations(mixed, {});
    messages.push_back(two_sources ? "" : two_sources.error().message);
    const std::vector<SourceCandidateOperation> listings = {ebay[0], other_listing[0]};
    auto two_listings = lock_source_candidate_operations(listings, {});
    messages.push_back(two_listings ? "" : two_listings.error().message);
    // A copy whose two tokens point at different commit locks. Even a single operation is refused
    // when its own halves disagree.
    auto torn = ebay[0];
    torn.authority.commit_lock = bestbuy[0].authority.commit_lock;
    auto one_torn = lock_source_candidate_operations(std::span(&torn, 1), {});
    messages.push_back(one_torn ? "" : one_torn.error().message);
    return messages;
  });
  auto messages = testing::await_or_die(results, "refusals while the lock is held");
  EXPECT_EQ(messages[0], "Missing source candidate operations.");
  // Starts at 1 because the empty set at index 0 has a message of its own.
  for (std::size_t i = 1; i < messages.size(); ++i)
    EXPECT_EQ(messages[i], "Source candidate operations do not share one commit boundary.");
  // Still just this test's guard: none of the refused calls is left in the queue.
  EXPECT_EQ(ebay[0].material.commit_lock->queued(), 1u);
}

TEST(CandidateOperations, FurtherKeysGoToTheirOwnOperation) {
  SourceCoordinator coordinator;
  auto ops = begin_ops(coordinator, SourceId::bestbuy, {P::candidate("a"), P::candidate("b")});
  // Lists of further keys are matched to operations by position. This one is shorter than the
  // operations, which is allowed and gives the second operation no extra keys.
  const std::vector<Keys> further = {{P::candidate("x")}};  // none for the second
  auto locked = lock_source_candidate_operations(ops, further);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->current_positions, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(holder(*coordinator.authority_claims, SourceId::bestbuy, P::candidate("x")),
            ops[0].authority.counter);
  EXPECT_EQ(holder(*coordinator.candidate_claims, SourceId::bestbuy, P::candidate("x")),
            ops[0].material.counter);
  // Released before the next claim, which is for the same listing and source and so belongs to the
  // same commit lock.
  locked->guard.release();
  // A later claim on an extended key finds the holder's counter and
  // supersedes it.
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("x"), SourceId::bestbuy);
  // The operation was begun on "a", yet losing "x" alone makes its authority stale, because both
  // keys lead to one counter. The second operation has no part in "x" and stays current.
  EXPECT_FALSE(ops[0].authority.is_current());
  EXPECT_TRUE(ops[1].authority.is_current());
}

// Which of two tokens of one pair holds a contested further key.
struct ScopeKeyRace {
  const char* name;
  bool later_ticket_calls_first;
};

class ContestedScopeKey : public ::testing::TestWithParam<ScopeKeyRace> {};

// The outcome must depend on tickets and not on call order. If newer comes first, older is
// refused; if older comes first, it holds "k" and is current until newer displaces it. Either way
// older ends stale and newer holds the key.
TEST_P(ContestedScopeKey, LaterTicketWinsWhoeverCallsFirst) {
  SourceCoordinator coordinator;
  auto older = begin_ops(coordinator, SourceId::bestbuy, {P::candidate("a")})[0];
  auto newer = begin_ops(coordinator, SourceId::bestbuy, {P::candidate("b")})[0];
  // Everything below relies on this order; without it the names older and newer would not match
  // the tickets.
  ASSERT_LT(older.authority.ticket, newer.authority.ticket);
  const Keys k = {P::candidate("k")};
  // Both operations have the same listing and source, so this one guard covers the commit lock of
  // both while keys are claimed.
  auto guard = SourceCommitGuard::acquire(older.authority.commit_lock);

  // Authority is contested first, then material, with the same two operations. That works because
  // the sides are independent: older has lost its authority after the first round, but its
  // material is still current for the second.
  for (int side = 0; side < 2; ++side) {
    const bool authority = side == 0;
    auto claim = [&](const SourceCandidateOperation& op) {
      return authority ? claim_authority_scope_keys(op.authority, k)
                       : claim_candidate_scope_keys(op.material, k);
    };
    auto current = [&](const SourceCandidateOperation& op) {
      return authority ? op.authority.is_current() : op.material.is_current();
    };
    if (GetParam().later_ticket_calls_first) {
      EXPECT_TRUE(claim(newer));
      EXPECT_FALSE(claim(older)) << "a later ticket holds k";
    } else {
      EXPECT_TRUE(claim(older));
      EXPECT_TRUE(current(older));
      EXPECT_TRUE(claim(newer)) << "displaces the earlier holder";
    }
    EXPECT_FALSE(current(older));
    EXPECT_TRUE(current(newer));
    auto& map = authority ? *coordinator.authority_claims : *coordinator.candidate_claims;
    EXPECT_EQ(holder(map, SourceId::bestbuy, P::candidate("k")),
              authority ? newer.authority.counter : newer.material.counter);
    // The loser's own scope still leads to its counter: nothing of it moved.
    EXPECT_EQ(holder(map, SourceId::bestbuy, P::candidate("a")),
              authority ? older.authority.counter : older.material.counter);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ContestedScopeKey,
                         ::testing::Values(ScopeKeyRace{"LaterFirst", true},
                                           ScopeKeyRace{"EarlierFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScopeKeyClaim, LoserRegistersNoneOfItsKeys) {
  SourceCoordinator coordinator;
  auto older = begin_ops(coordinator, SourceId::discogs, {P::discogs_lot_candidate(1, "a")})[0];
  auto newer = begin_ops(coordinator, SourceId::discogs, {P::discogs_lot_candidate(1, "b")})[0];
  // Confirms that beginning newer left older current, since two candidates of one lot coexist. The
  // loss further down can then come only from the contested key.
  ASSERT_TRUE(older.material.is_current());
  ASSERT_TRUE(claim_candidate_scope_keys(newer.material, Keys{P::discogs_lot_candidate(1, "m")}));
  // "1:n" sorts before "3:...": the older token's first key is free, its second
  // is held by a later ticket; it must not have taken the first.
  const Keys wanted = {P::discogs_lot_candidate(1, "m"), P::candidate("n")};
  // Taking keys is all or nothing. One contested key refuses the whole call and makes the token
  // stale, and the free key "n" must be left without an entry.
  EXPECT_FALSE(claim_candidate_scope_keys(older.material, wanted));
  EXPECT_FALSE(older.material.is_current());
  EXPECT_EQ(holder(*coordinator.candidate_claims, SourceId::discogs, P::candidate("n")), nullptr);
  EXPECT_EQ(holder(*coordinator.candidate_claims, SourceId::discogs,
                   P::discogs_lot_candidate(1, "m")),
            newer.material.counter);
}

// Of the five keys only "c" is new to the token: "a" is its own scope, the lot and results are not
// candidate kinds, and the second "c" is a repeat. The call still succeeds, as keys of other kinds
// are skipped and not refused.
TEST(ScopeKeyClaim, OnlyCandidateKindsAreTakenAndOnce) {
  SourceCoordinator coordinator;
  auto op = begin_ops(coordinator, SourceId::discogs, {P::candidate("a")})[0];
  // Remembered to show that taking further keys is not a new claim on the token's own scope: the
  // generation must be unchanged and the token still current.
  const std::uint64_t generation = op.material.counter->generation.load();
  const Keys further = {P::candidate("a"), P::discogs_lot(3), P::results(), P::candidate("c"),
                        P::candidate("c")};
  EXPECT_TRUE(claim_candidate_scope_keys(op.material, further));
  EXPECT_TRUE(claim_authority_scope_keys(op.authority, further));
  EXPECT_EQ(op.material.counter->generation.load(), generation);
  for (auto* map : {coordinator.candidate_claims.get(), coordinator.authority_claims.get()}) {
    EXPECT_EQ(holder(*map, SourceId::discogs, P::discogs_lot(3)), nullptr);
    EXPECT_NE(holder(*map, SourceId::discogs, P::candidate("c")), nullptr);
  }
  // Rules out only that the token took over results; no entry at all, or another counter, would
  // both pass.
  EXPECT_NE(holder(*coordinator.authority_claims, SourceId::discogs, P::results()),
            op.authority.counter);
  EXPECT_TRUE(op.material.is_current());
  EXPECT_TRUE(op.authority.is_current());
}

// Tokens for results or a lot never register candidate keys, so the call merely reports whether
// the token is current: true at first, then false once candidate "q" has superseded results.
TEST(ScopeKeyClaim, WholeScopeTokensAndPlainMaterialAreLeftAlone) {
  SourceCoordinator coordinator;
  auto results = claim_source_authority(coordinator, ListingId::trusted("L"), P::results(), SourceId::discogs);
  auto lot = claim_source_authority(coordinator, ListingId::trusted("L"), P::discogs_lot(2), SourceId::wikidata);
  const Keys further = {P::candidate("z")};
  EXPECT_TRUE(claim_authority_scope_keys(results, further));
  EXPECT_TRUE(claim_authority_scope_keys(lot, further));
  EXPECT_EQ(holder(*coordinator.authority_claims, SourceId::discogs, P::candidate("z")), nullptr);
  EXPECT_EQ(holder(*coordinator.authority_claims, SourceId::wikidata, P::candidate("z")), nullptr);
  claim_source_authority(coordinator, ListingId::trusted("L"), P::candidate("q"), SourceId::discogs);
  EXPECT_FALSE(claim_authority_scope_keys(results, further)) << "answers currency";

  auto material = begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::ebay,
                                                  SourceMaterialLane::results());
  // A second operation on the same lane, begun after the first. The claim below answers true all
  // the same, as material without a partition has no scope to contest.
  begin_source_material_operation(coordinator, ListingId::trusted("L"), SourceId::ebay, SourceMaterialLane::results());
  EXPECT_TRUE(claim_candidate_scope_keys(material, further)) << "no scope, nothing to claim";
  // The lock is held while the entries are read directly. The map must be empty: neither the
  // authority claims nor the plain material operations above may leave anything in it.
  std::lock_guard hold(coordinator.candidate_claims->mutex);
  EXPECT_TRUE(coordinator.candidate_claims->entries.empty());
}

// Key "y" is free, so the refusal comes from the token alone: its scope was begun again with a
// later ticket. A stale token must not register keys, or later lookups would lead to a superseded
// counter.
TEST(ScopeKeyClaim, StaleTokenClaimsNothing) {
  SourceCoordinator coordinator;
  auto op = begin_ops(coordinator, SourceId::ebay, {P::candidate("a")})[0];
  begin_ops(coordinator, SourceId::ebay, {P::candidate("a")});
  const Keys further = {P::candidate("y")};
  EXPECT_FALSE(claim_candidate_scope_keys(op.material, further));
  EXPECT_FALSE(claim_authority_scope_keys(op.authority, further));
  EXPECT_EQ(holder(*coordinator.candidate_claims, SourceId::ebay, P::candidate("y")), nullptr);
  EXPECT_EQ(holder(*coordinator.authority_claims, SourceId::ebay, P::candidate("y")), nullptr);
}

}  // namespace
}  // namespace kerbonix::source_coordinator
