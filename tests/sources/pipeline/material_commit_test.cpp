/*
 * Runs commit_source_material_operation against a temporary application and checks what reaches
 * the database and the event log. A test begins an operation to get a token, builds a
 * MaterialCommit with commit_for, commits it, then looks at the returned result, the description
 * column of L1, the stored source result and the emitted events. The description is written by a
 * callback that runs inside the commit, so an empty column afterwards means the write was rolled
 * back or never started. Tokens are handed over by pointer and have to outlive the commit, and the
 * order in which they are begun decides which one is current.
 */
#include "sources/pipeline/material_commit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::pipeline {
namespace material_commit_test_detail {

// The candidate and the evidence share the id r1, so a selection of r1 finds its evidence. The
// rollback test clears the evidence to break exactly this link.
SourceResultSnapshot found_snapshot(SourceId source) {
  SourceResultSnapshot snapshot;
  snapshot.status = SourceStatus::success;
  snapshot.candidates.push_back(SourceCandidate{.id = "r1", .label = "Lamp"});
  SourceEvidenceCandidate evidence;
  evidence.source_id = std::string(source_id_text(source));
  evidence.result_id = "r1";
  evidence.field_values["title"] = "Lamp";
  snapshot.evidence.push_back(std::move(evidence));
  return snapshot;
}

class SourceMaterialCommitTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so revisions and events start from nothing
  // every time.
  kerbonix::testing::TempApp app;

  void SetUp() override {
    // L2 exists only so that tokens can be begun for a listing other than the one commit_for
    // writes. Both descriptions start as an empty string, which is the value the tests compare
    // with to show that nothing was written.
    for (const char* id : {"L1", "L2"}) {
      MUST(db::pool_execute(*app.state().db,
                            "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                            " item_specifics_json, created_at, updated_at) VALUES (?1, (SELECT id FROM templates"
                            " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')",
                            std::string(id)));
    }
  }

  SourceCoordinator& coordinator() { return *app.state().source_coordinator; }

  // A second call with the same listing, source and lane makes the earlier token stale. Keep the
  // returned token in a local variable, because the commit stores only its address.
  SourceMaterialToken begin(SourceId source = SourceId::kerboai, std::string listing = "L1",
                            SourceMaterialLane lane = SourceMaterialLane::analysis()) {
    return source_coordinator::begin_source_material_operation(coordinator(), ListingId::trusted(std::move(listing)),
                                                               source, lane);
  }

  // Writes the listing's description as the command's own column.
  MaterialCommit commit_for(SourceId source, const SourceMaterialToken* token,
                            SourceMaterialLane lane = SourceMaterialLane::analysis()) {
    MaterialCommit commit;
    commit.listing_id = ListingId::trusted("L1");
    commit.source = source;
    commit.lane = lane;
    // Null means the commit carries no material token; it then relies on an authority token or on
    // the caller holding the commit boundary.
    commit.token = token;
    commit.snapshot = found_snapshot(source);
    commit.options = new_source_finalize_options();
    commit.options.refresh_provenance = false;
    // Runs before the finalize and in the same transaction, so an error returned here, or later by
    // the finalize, also undoes this UPDATE.
    commit.pre_finalize = [](db::Connection& conn, SourceResultSnapshot&) -> db::DbResult<void> {
      const std::int64_t changed = TRY(conn.execute("UPDATE listings SET description = 'stored' WHERE id = 'L1'"));
      // An UPDATE that matches no row is no SQL error, so the count has to be checked: 0 changed
      // rows become the error "Listing not found."
      return require_listing_row_changed(changed, "Listing not found.");
    };
    return commit;
  }

  // The row is used without a check that one was found, so L1 must still exist when this is
  // called. The case that deletes the listing asks has_source_result instead.
  std::string column() {
    return MUST(db::pool_query_one(*app.state().db, "SELECT description FROM listings WHERE id = 'L1'"))->get_text(0);
  }
  // A failed load ends in MUST, so false means that the load worked and found no row for the pair.
  bool has_source_result(SourceId source = SourceId::kerboai) {
    return MUST(load_source_result_state(*app.state().db, "L1", source)).has_value();
  }
  // Gives the same mutex the commit locks for L1, which lets a test hold it or read its queue.
  std::shared_ptr<FairMutex> write_lock() {
    return db::listing_write_lock(*app.state().listing_write_locks, ListingId::trusted("L1"));
  }
};

TEST_F(SourceMaterialCommitTest, WritesTheColumnAndTheSourceResultTogether) {
  const auto token = begin();
  auto done = commit_source_material_operation(app.state(), app.app(), commit_for(SourceId::kerboai, &token));
  ASSERT_TRUE(done) << done.error().message;
  // A superseded commit is also returned as a value, not as an error, so the assertion above does
  // not rule it out.
  EXPECT_FALSE(done->superseded);
  EXPECT_EQ(done->revisions.projection_revision, 1);
  EXPECT_EQ(column(), "stored");
  EXPECT_TRUE(has_source_result());
  EXPECT_EQ(app.app().events_named("source-results:changed").size(), 1u) << "announced after the commit";
}

// A run that a later one replaced has paid for nothing it may keep: the later
// run's answer is the listing's.
TEST_F(SourceMaterialCommitTest, ASupersededOperationWritesNothing) {
  const auto token = begin();
  // Same listing, source and lane as the first token, so beginning this one is what makes the
  // first stale.
  const auto later = begin();
  auto done = commit_source_material_operation(app.state(), app.app(), commit_for(SourceId::kerboai, &token));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->superseded);
  EXPECT_EQ(column(), "");
  EXPECT_FALSE(has_source_result());

  // This token is still current, so the refusal that follows can come only from the currency
  // callback.
  auto commit = commit_for(SourceId::kerboai, &later);
  commit.currency = [](db::Connection&) -> db::DbResult<bool> { return false; };
  auto stale = commit_source_material_operation(app.state(), app.app(), commit);
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->superseded) << "a currency check that says no rolls back";
  EXPECT_EQ(column(), "");
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
}

// A paid answer is never lost to a moment's lock: a busy database is tried
// again, and each attempt starts from the snapshot as the command built it.
TEST_F(SourceMaterialCommitTest, ABusyDatabaseIsTriedAgainFromAFreshSnapshot) {
  const auto token = begin();
  auto commit = commit_for(SourceId::kerboai, &token);
  // The counter lives behind a shared pointer, so the test and every copy of the callback count in
  // the same place.
  auto attempts = std::make_shared<int>(0);
  commit.pre_finalize = [attempts](db::Connection& conn, SourceResultSnapshot& snapshot) -> db::DbResult<void> {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
    // return a result. The note pushed next would make the size 1 on the second attempt if the
    // snapshot were carried over.
    EXPECT_EQ(snapshot.notes.size(), 0u) << "an attempt sees what the last one changed";
    snapshot.notes.push_back("attempt");
    // The write comes before the simulated error so that the first attempt has something to roll
    // back.
    TRY(conn.execute("UPDATE listings SET description = 'stored' WHERE id = 'L1'"));
    // The first call raises the counter to 1 and reports busy; the second raises it to 2 and
    // succeeds, which gives the two attempts expected below.
    if (++*attempts == 1) return std::unexpected(db::DbError{5 /* SQLITE_BUSY */, "database is locked"});
    return {};
  };
  auto done = commit_source_material_operation(app.state(), app.app(), commit);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*attempts, 2);
  EXPECT_EQ(column(), "stored");
  auto stored = MUST(load_source_result_state(*app.state().db, "L1", SourceId::kerboai));
  ASSERT_TRUE(stored);
  EXPECT_EQ(done->revisions.projection_revision, 1) << "the failed attempt left nothing behind";
}

// A lock that outlasts every retry reaches the command as busy, with SQLite's
// code, so the user is told to try again rather than shown an internal fault.
TEST_F(SourceMaterialCommitTest, ALockThatOutlastsTheRetriesStaysBusy) {
  const auto token = begin();
  auto commit = commit_for(SourceId::kerboai, &token);
  // Fails on every call, so the retries run out instead of ending in a success.
  commit.pre_finalize = [](db::Connection&, SourceResultSnapshot&) -> db::DbResult<void> {
    return std::unexpected(db::DbError{5 /* SQLITE_BUSY */, "database is locked"});
  };
  auto failed = commit_source_material_operation(app.state(), app.app(), commit);
  ASSERT_FALSE(failed);
  // The commit reports its own error type with a stage; the command sees the converted Error, so
  // the kind and the code are checked after the conversion.
  const Error error = to_error(failed.error());
  EXPECT_EQ(error.kind, ErrorKind::busy);
  EXPECT_EQ(error.code, 5);
  EXPECT_EQ(error, "database is locked");
  EXPECT_FALSE(has_source_result());
}

TEST_F(SourceMaterialCommitTest, AFailureRollsEverythingBackAndNamesWhereItFailed) {
  // One token serves all three blocks. No later operation is begun and a failed commit does not
  // retire it, so each failure comes from what its block breaks.
  const auto token = begin();
  {
    auto commit = commit_for(SourceId::kerboai, &token);
    // Selects r1 and then removes its evidence. The callback still succeeds and writes the column,
    // and only the finalize after it refuses, so there is a finished write to undo.
    commit.snapshot.selection = SourceSelection{.candidate_id = "r1"};
    commit.snapshot.evidence.clear();
    auto failed = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::finalize);
    EXPECT_NE(failed.error().message.find("no evidence"), std::string::npos) << failed.error().message;
    EXPECT_EQ(column(), "") << "the column written before the finalize is rolled back";
  }
  {
    auto commit = commit_for(SourceId::kerboai, &token);
    // An SQL error inside the callback is reported under the save stage, which tells it apart from
    // the finalize stage above.
    commit.pre_finalize = [](db::Connection& conn, SourceResultSnapshot&) -> db::DbResult<void> {
      TRY(conn.execute("UPDATE no_such_table SET x = 1"));
      return {};
    };
    auto failed = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::save);
    EXPECT_FALSE(has_source_result());
  }
  {
    // The listing went while the run waited: its own UPDATE changes no row.
    MUST(db::pool_execute(*app.state().db, "DELETE FROM listings WHERE id = 'L1'"));
    auto failed = commit_source_material_operation(app.state(), app.app(), commit_for(SourceId::kerboai, &token));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::save);
    EXPECT_EQ(failed.error().message, "Listing not found.");
    EXPECT_FALSE(has_source_result());
  }
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
}

// Every token is checked against the listing and source written before any
// lock is taken; the messages name the commit's own source and listing.
TEST_F(SourceMaterialCommitTest, ATokenOfAnotherWriteIsRefusedBeforeAnyLock) {
  const auto l1_kerboai = begin();
  const auto l1_ebay = begin(SourceId::ebay, "L1", SourceMaterialLane::results());
  const auto l2_ebay = begin(SourceId::ebay, "L2", SourceMaterialLane::results());
  // An authority is claimed for a partition rather than a lane. Claiming it leaves the material
  // tokens begun above usable, as the two kinds are tracked separately.
  const auto l1_authority =
      source_coordinator::claim_source_authority(coordinator(), ListingId::trusted("L1"),
                                                 SourceResultPartition::results(), SourceId::ebay);
  const auto l2_authority =
      source_coordinator::claim_source_authority(coordinator(), ListingId::trusted("L2"),
                                                 SourceResultPartition::results(), SourceId::ebay);
  // A null material or authority means the commit goes without that token. The message is compared
  // in full.
  struct Case {
    const char* name;
    SourceId source;
    SourceMaterialLane lane;
    const SourceMaterialToken* material;
    const SourceAuthorityToken* authority;
    const char* message;
  };
  // The rows also fix which mismatch is reported when both tokens are given. A wrong authority
  // beside a right material is reported as the authority (fourth row), while a right authority
  // beside a wrong material is reported as tokens that do not share a boundary (last row). The
  // third row differs in the lane alone, which the message does not mention.
  const Case cases[] = {
      {"material of another listing", SourceId::ebay, SourceMaterialLane::results(), &l2_ebay, nullptr,
       "Source material operation token does not match ebay L1."},
      {"material of another source", SourceId::ebay, SourceMaterialLane::results(), &l1_kerboai, nullptr,
       "Source material operation token does not match ebay L1."},
      {"material of another lane", SourceId::kerboai, SourceMaterialLane::item_specifics(), &l1_kerboai, nullptr,
       "Source material operation token does not match kerboai L1."},
      {"authority of another listing", SourceId::ebay, SourceMaterialLane::results(), &l1_ebay, &l2_authority,
       "Source authority operation token does not match ebay L1."},
      {"authority of another source", SourceId::kerboai, SourceMaterialLane::analysis(), nullptr, &l1_authority,
       "Source authority operation token does not match kerboai L1."},
      {"tokens of two pairs", SourceId::ebay, SourceMaterialLane::results(), &l2_ebay, &l1_authority,
       "Source material and authority tokens do not share the ebay L1 commit boundary."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto commit = commit_for(c.source, c.material, c.lane);
    commit.authority_token = c.authority;
    auto refused = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, MaterialCommitStage::token);
    EXPECT_EQ(refused.error().message, c.message);
  }
  // The callback would have stored a description, so the empty column shows that none of the
  // refused commits got as far as keeping a write.
  EXPECT_EQ(column(), "");
  EXPECT_FALSE(has_source_result(SourceId::ebay));
  EXPECT_FALSE(has_source_result(SourceId::kerboai));
}

// An authority claim made with the operation is taken over by a later claim (a
// clear of the results, say): the operation is still current, the claim is
// not, and the commit must not write over the clear.
TEST_F(SourceMaterialCommitTest, AnAuthorityClaimNoLongerCurrentWritesNothing) {
  const auto tokens = source_coordinator::begin_source_material_and_authority_claim(
      coordinator(), ListingId::trusted("L1"), SourceId::ebay, SourceMaterialLane::results());
  // Claims the same listing, partition and source again, which displaces the authority in tokens
  // but not its material operation.
  const auto later = source_coordinator::claim_source_authority(coordinator(), ListingId::trusted("L1"),
                                                                SourceResultPartition::results(), SourceId::ebay);
  // Without this check, a stale material token could explain the superseded results below just as
  // well.
  ASSERT_TRUE(tokens.material.is_current());

  auto both = commit_for(SourceId::ebay, &tokens.material, SourceMaterialLane::results());
  both.authority_token = &tokens.authority;
  auto with_both = commit_source_material_operation(app.state(), app.app(), both);
  ASSERT_TRUE(with_both) << with_both.error().message;
  EXPECT_TRUE(with_both->superseded);

  // An authority token without a material token is checked for being current too.
  auto alone = commit_for(SourceId::ebay, nullptr, SourceMaterialLane::results());
  alone.authority_token = &tokens.authority;
  auto with_authority = commit_source_material_operation(app.state(), app.app(), alone);
  ASSERT_TRUE(with_authority) << with_authority.error().message;
  EXPECT_TRUE(with_authority->superseded);

  EXPECT_EQ(column(), "");
  EXPECT_FALSE(has_source_result(SourceId::ebay));
  // The queue counts the holder as well as those waiting, so 0 means that nobody holds the lock.
  EXPECT_EQ(tokens.material.commit_lock->queued(), 0u) << "the commit lock is released";

  // The same kind of commit passes with the later claim, so the two refusals above were due to the
  // displaced one.
  auto current = commit_for(SourceId::ebay, nullptr, SourceMaterialLane::results());
  current.authority_token = &later;
  auto written = commit_source_material_operation(app.state(), app.app(), current);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_FALSE(written->superseded);
  EXPECT_TRUE(has_source_result(SourceId::ebay));
}

// Who holds the listing write lock: the commit by default, or a caller that
// must keep it across a read after the commit. Without tokens the caller holds
// the commit boundary too, and the commit takes nothing.
TEST_F(SourceMaterialCommitTest, TheListingWriteLockIsTakenOrLeftToTheCaller) {
  auto lock = write_lock();
  // Used by the first two cases, as a successful commit does not retire it. The third case borrows
  // only its commit lock.
  const auto token = begin(SourceId::ebay, "L1", SourceMaterialLane::results());
  struct Case {
    const char* name;
    ListingWriteLockHold hold;
    bool with_token;
  };
  const Case cases[] = {
      {"taken by the commit", ListingWriteLockHold::take, true},
      {"held by the caller", ListingWriteLockHold::held_by_caller, true},
      {"no tokens: the caller holds the boundary", ListingWriteLockHold::held_by_caller, false},
  };
  // All cases write the same pair in one database, so the expected projection revision runs 1, 2,
  // 3.
  std::int64_t revision = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool caller_holds = c.hold == ListingWriteLockHold::held_by_caller;
    // Declared empty so that it locks only when the caller is to hold the lock. Both guards end
    // with the iteration, the boundary first, so the next case finds both locks free.
    std::unique_lock<FairMutex> listing_guard;
    if (caller_holds) listing_guard = std::unique_lock(*lock);
    std::optional<SourceCommitGuard> boundary;
    // With no token the commit has no commit lock to take, so the test takes the pair's lock in
    // its place.
    if (!c.with_token) boundary = SourceCommitGuard::acquire(token.commit_lock);

    auto commit = commit_for(SourceId::ebay, c.with_token ? &token : nullptr, SourceMaterialLane::results());
    commit.listing_write_lock = c.hold;
    // Starts at 0, so a callback that never ran fails the checks for 1 below.
    std::uint64_t held_inside = 0;
    std::uint64_t commit_lock_inside = 0;
    // Reads the queues while the write is in progress. Capturing by reference is fine because the
    // callback runs before the commit call returns.
    commit.pre_finalize = [&](db::Connection& conn, SourceResultSnapshot&) -> db::DbResult<void> {
      held_inside = lock->queued();
      commit_lock_inside = token.commit_lock->queued();
      TRY(conn.execute("UPDATE listings SET description = 'stored' WHERE id = 'L1'"));
      return {};
    };
    auto done = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_FALSE(done->superseded);
    EXPECT_EQ(done->revisions.projection_revision, ++revision);
    EXPECT_EQ(held_inside, 1u) << "the listing is locked once during the write";
    EXPECT_EQ(commit_lock_inside, 1u) << "the pair's commit lock is held once during the write";
    EXPECT_EQ(lock->queued(), caller_holds ? 1u : 0u) << "a caller's lock stays with the caller";
    // With a token the commit took the lock and released it, which leaves 0. Without one, the
    // boundary guard of this iteration still holds it, which leaves 1.
    EXPECT_EQ(token.commit_lock->queued(), c.with_token ? 0u : 1u);
  }
  EXPECT_EQ(app.app().events_named("source-results:changed").size(), 3u);
}

}  // namespace material_commit_test_detail
}  // namespace kerbonix::sources::pipeline
