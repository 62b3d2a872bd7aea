/*
 * Drives commit_source_match_clear against a temporary app and its real database, then reads
 * tables and recorded events back to see what the call left behind. The fixture adds one listing,
 * target() loads the selected keys that the commit starts from, and write_step supplies the extra
 * writes that must succeed or vanish with it. Whether a result is stored beforehand decides the
 * path: with one, its material is kept and the rebuilt snapshot ignored; without one, the rebuilt
 * snapshot becomes the material. The remaining tests cover rollback after an error and a second
 * attempt after a busy database.
 */
#include "sources/pipeline/source_match_clear.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "store_db.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::pipeline {
namespace source_match_clear_test_detail {

SourceEvidenceCandidate evidence_for(std::string id, std::string title) {
  return kerbonix::testing::titled_evidence("discogs", std::move(id), "source_summary", std::move(title));
}

SourceSelection selection_of(std::string id, SourceSelectionUseOrigin origin) {
  return SourceSelection{.candidate_id = std::move(id), .use_origin = origin};
}

// Two selected releases, one by the user and one by the automation.
SourceResultSnapshot two_selections() {
  SourceResultSnapshot snapshot;
  snapshot.status = SourceStatus::success;
  snapshot.candidates = {SourceCandidate{.id = "release:1"}, SourceCandidate{.id = "release:2"}};
  // Both selected releases need evidence under their own id, because the finalize refuses a
  // selection that has none.
  snapshot.evidence = {evidence_for("release:1", "One"), evidence_for("release:2", "Two")};
  snapshot.selections = {selection_of("release:1", SourceSelectionUseOrigin::manual),
                         selection_of("release:2", SourceSelectionUseOrigin::observed)};
  // The single selection repeats the last list entry, release:2, so clearing that key touches both
  // the list and this field.
  snapshot.selection = snapshot.selections.back();
  return snapshot;
}

class SourceMatchClearCommitTest : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;
  const ListingId listing = ListingId::trusted("L1");

  void SetUp() override {
    // The empty description is the baseline: write_step changes it to 'cleared', and the rollback
    // test expects to find it empty again. The template is borrowed from whatever row the
    // templates table already holds.
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  }

  // Stores a result directly through the finalize inside its own write transaction, without
  // announcing it. The first test depends on that, since it expects exactly one
  // source-results:changed event after both this call and the clear.
  void store_material(const SourceResultSnapshot& snapshot) {
    SourceFinalizeOptions options = new_source_finalize_options_with_event("finalized");
    MUST(db::begin_immediate_write(*app.state().db, [&](db::Connection& conn) {
      return finalize_source_result_material(conn, "L1", SourceId::discogs, snapshot, options);
    }));
  }

  // Reads the database on each call, so a call before the commit gives its input and a call
  // afterwards shows which selections survived.
  SourceMatchClearTarget target() {
    return MUST(load_selected_candidate_keys(*app.state().db, "L1", SourceId::discogs, false, true));
  }

  static SourceFinalizeOptions options() {
    // With the refresh off, the events are already recorded when the commit returns, so the tests
    // can check them without waiting for a background task.
    SourceFinalizeOptions options = new_source_finalize_options_with_event("finalized");
    options.refresh_provenance = false;  // announce at once
    return options;
  }

  // The command's own writes: the description column and a user override per key.
  static SourceMatchClearWrite write_step(std::set<std::string> keys) {
    // The keys are captured by value because the returned function runs after this parameter is
    // gone. It may also run more than once, so it keeps no state between calls.
    return [keys](db::Connection& conn) -> db::DbResult<void> {
      std::vector<SourceMatchOverrideMutation> changes;
      for (const auto& key : keys) changes.emplace_back(SourceMatchOverrideClear{key, SourceMatchClearOrigin::user});
      TRY_VOID(set_source_match_override(conn, "L1", SourceId::discogs, changes));
      // This second write goes to another table than the overrides, so the tests can tell whether
      // the step landed as a whole. TRY and TRY_VOID leave at the first error, which hands it to
      // the surrounding transaction.
      TRY(conn.execute("UPDATE listings SET description = 'cleared' WHERE id = 'L1'"));
      return {};
    };
  }

  // A missing row and an SQL NULL get their own markers, so neither can pass for an empty string.
  // For example, group_concat over an empty table gives NULL and reads as "(null)".
  std::string text(std::string_view sql) {
    auto row = MUST(db::pool_query_one(*app.state().db, sql));
    if (!row) return "(no row)";
    return row->is_null(0) ? "(null)" : row->get_text(0);
  }
  // The row is used without a check, so pass only queries that always yield one, such as a plain
  // count(*).
  std::int64_t count(std::string_view sql) { return MUST(db::pool_query_one(*app.state().db, sql))->get_int(0); }
};

// With a stored result only the selections move: the material (and its
// revision) stays, the cleared key leaves the authority, the command's rows land.
TEST_F(SourceMatchClearCommitTest, AStoredResultLosesTheClearedSelectionAndKeepsItsMaterial) {
  store_material(two_selections());
  // Read after the material is stored and before the clear, so the revision checks below measure
  // the clear alone.
  const auto before = MUST(load_source_result_state(*app.state().db, "L1", SourceId::discogs));
  ASSERT_TRUE(before);
  const std::string material = text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = 'L1'");

  SourceResultSnapshot rebuilt;  // must not be written on this path
  // A status that differs from the stored success makes a wrong write visible: snapshot_json would
  // no longer equal the saved text.
  rebuilt.status = SourceStatus::empty;
  const std::set<std::string> cleared{"release:2"};
  auto done = commit_source_match_clear(app.state(), app.app(), listing, SourceId::discogs, target(), cleared,
                                        rebuilt, options(), write_step(cleared));
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_EQ(done->material_revision, before->material_revision);
  EXPECT_GT(done->projection_revision, before->projection_revision);
  // The authority moves by exactly one step. A result that has no authority revision yet counts as
  // 0, so its first clear would give 1.
  EXPECT_EQ(done->authority_revision, before->authority_revision.value_or(0) + 1);
  EXPECT_EQ(target().candidate_keys, (std::set<std::string>{"release:1"}));
  EXPECT_EQ(text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = 'L1'"), material)
      << "the stored material is untouched";
  EXPECT_EQ(text("SELECT description FROM listings WHERE id = 'L1'"), "cleared");
  // group_concat would join several rows with commas, so this equality also shows that release:2
  // has the only override row.
  EXPECT_EQ(text("SELECT group_concat(candidate_key || '=' || action) FROM listing_source_match_overrides"),
            "release:2=cleared");
  const auto events = app.app().events_named("source-results:changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["projection_revision"].get<std::int64_t>(), done->projection_revision);
  // The listings event stays silent although the write step changed the listing's description.
  EXPECT_TRUE(app.app().events_named("listings:changed").empty());
}

// A listing that never had a source result gets the rebuilt one as material.
TEST_F(SourceMatchClearCommitTest, WithoutAStoredResultTheRebuiltOneIsCommitted) {
  SourceResultSnapshot rebuilt;
  rebuilt.status = SourceStatus::success;
  rebuilt.candidates = {SourceCandidate{.id = "release:1"}};
  rebuilt.evidence = {evidence_for("release:1", "One")};
  const SourceMatchClearTarget none = target();
  // This is the precondition of the whole test: with a stored result the commit would keep that
  // one and ignore the rebuilt snapshot.
  ASSERT_FALSE(none.has_stored_result);

  // The cleared key master:9 is not among the rebuilt candidates. Its override row is expected all
  // the same, since the write step records whatever keys it is given.
  auto done = commit_source_match_clear(app.state(), app.app(), listing, SourceId::discogs, none, {"master:9"},
                                        rebuilt, options(), write_step({"master:9"}));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->material_revision, 1);
  const auto stored = MUST(load_source_result_state(*app.state().db, "L1", SourceId::discogs));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->snapshot["candidates"][0]["id"], "release:1") << stored->snapshot.dump();
  EXPECT_EQ(count("SELECT count(*) FROM listing_source_events WHERE source_id = 'discogs'"
                  " AND event_type = 'finalized'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM listing_source_match_overrides WHERE candidate_key = 'master:9'"), 1);
  EXPECT_EQ(app.app().events_named("source-results:changed").size(), 1u);
}

// Any failure inside the transaction leaves nothing of the call behind and
// announces nothing: the write step's own error, or the finalize's.
TEST_F(SourceMatchClearCommitTest, AFailureRollsBackTheWriteStepAndAnnouncesNothing) {
  {
    SourceMatchClearWrite failing = [](db::Connection& conn) -> db::DbResult<void> {
      // The valid writes run first, so there is something to roll back when the next statement
      // fails on the missing table.
      TRY_VOID(write_step({"release:1"})(conn));
      TRY(conn.execute("UPDATE no_such_table SET x = 1"));
      return {};
    };
    auto failed = commit_source_match_clear(app.state(), app.app(), listing, SourceId::discogs, target(),
                                            {"release:1"}, SourceResultSnapshot{}, options(), failing);
    ASSERT_FALSE(failed);
    // The database's own message must reach the caller, not a general one that hides the cause.
    EXPECT_NE(failed.error().message.find("no_such_table"), std::string::npos) << failed.error().message;
  }
  {
    // A rebuilt result that selects a release without any evidence is refused by the finalize.
    SourceResultSnapshot unsound;
    unsound.status = SourceStatus::success;
    unsound.selection = selection_of("release:1", SourceSelectionUseOrigin::manual);
    auto failed = commit_source_match_clear(app.state(), app.app(), listing, SourceId::discogs, target(),
                                            {"release:1"}, unsound, options(), write_step({"release:1"}));
    // Here the write step itself succeeds, so the refusal has to undo its override and description
    // as well.
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("no evidence"), std::string::npos) << failed.error().message;
  }
  // These checks cover both failures above, as they share one listing and neither may leave a
  // trace.
  EXPECT_EQ(text("SELECT description FROM listings WHERE id = 'L1'"), "");
  EXPECT_EQ(count("SELECT count(*) FROM listing_source_match_overrides"), 0);
  EXPECT_FALSE(MUST(load_source_result_state(*app.state().db, "L1", SourceId::discogs)));
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
}

// A locked database is tried again; the retried write step must not leave a
// second copy of what the first attempt wrote.
TEST_F(SourceMatchClearCommitTest, ABusyDatabaseIsTriedAgain) {
  store_material(two_selections());
  const auto before = MUST(load_source_result_state(*app.state().db, "L1", SourceId::discogs));
  int attempts = 0;
  // The counter is captured by reference because it must survive from one attempt to the next. The
  // writes come before the error, so the first attempt really has rows to undo.
  SourceMatchClearWrite flaky = [&](db::Connection& conn) -> db::DbResult<void> {
    TRY_VOID(write_step({"release:1"})(conn));
    if (++attempts == 1) return std::unexpected(db::DbError{5 /* SQLITE_BUSY */, "database is locked"});
    return {};
  };
  auto done = commit_source_match_clear(app.state(), app.app(), listing, SourceId::discogs, target(),
                                        {"release:1"}, SourceResultSnapshot{}, options(), flaky);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(attempts, 2);
  // Had the first attempt's step been kept, the revision would be two higher instead of one.
  EXPECT_EQ(done->authority_revision, before->authority_revision.value_or(0) + 1)
      << "the failed attempt left no revision behind";
  // This time the user's own selection is cleared and the observed one stays, the reverse of the
  // first test.
  EXPECT_EQ(target().candidate_keys, (std::set<std::string>{"release:2"}));
}

}  // namespace source_match_clear_test_detail
}  // namespace kerbonix::sources::pipeline
