/*
 * Runs commit_source_material_operation against a temporary app and its database, and checks that
 * a commit is all or nothing. Each test begins an operation to get a token, builds a commit around
 * it, and then looks at two marks: the ai_raw_json column, written by the commit's own hook, and
 * the stored source result. Both are there after a success, also one that needed a second attempt.
 * A superseded or failed commit must leave neither behind.
 */
#include "analysis/analysis_commit.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/analysis_snapshot.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::analysis {
namespace {

using testing::TempApp;

// Each test gets its own app with one draft listing, L1, which has neither mark yet.
class MaterialCommitTest : public ::testing::Test {
 protected:
  TempApp app;

  void SetUp() override {
    // The template id comes from a subselect, so the insert relies on the temporary app having a
    // template row. ai_raw_json is left out, so column() starts empty.
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  }

  // Beginning again for the same listing, source and lane makes the earlier token stale, which the
  // superseded test relies on. The default lane is the one commit_for uses.
  SourceMaterialToken begin(SourceMaterialLane lane = SourceMaterialLane::analysis()) {
    return source_coordinator::begin_source_material_operation(*app.state().source_coordinator, ListingId::trusted("L1"),
                                                               SourceId::kerboai, lane);
  }

  // The commit keeps a pointer to the token, so the token must outlive it: pass a named local, as
  // the tests do, never the result of begin() directly.
  MaterialCommit commit_for(const SourceMaterialToken& token) {
    kerboai::AnalyzeResponse answer;
    answer.success = true;
    answer.data = kerboai::AnalyzeData{};
    answer.data->title = "Lamp";
    MaterialCommit commit;
    commit.token = &token;
    commit.lane = SourceMaterialLane::analysis();
    commit.snapshot = build_kerboai_source_result(Json::object(), answer, {}, {}, "k", "ts");
    commit.options = sources::pipeline::new_source_finalize_options();
    // Writes through the connection it is handed, which puts the column in the commit's
    // transaction, to be kept or rolled back with the source result.
    commit.pre_finalize = [](db::Connection& conn) -> db::DbResult<void> {
      TRY(conn.execute("UPDATE listings SET ai_raw_json = 'stored' WHERE id = 'L1'"));
      return {};
    };
    return commit;
  }

  // Empty when the column is NULL. The row itself is always there, because SetUp inserts it.
  std::optional<std::string> column() {
    return MUST(db::pool_query_one(*app.state().db, "SELECT ai_raw_json FROM listings WHERE id = 'L1'"))->opt_text(0);
  }
  bool has_source_result() {
    return MUST(sources::pipeline::load_source_result_state(*app.state().db, "L1", SourceId::kerboai)).has_value();
  }
};

TEST_F(MaterialCommitTest, WritesTheColumnAndTheSourceResultTogether) {
  const auto token = begin();
  auto done = commit_source_material_operation(app.state(), app.app(), commit_for(token));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_FALSE(done->superseded);
  EXPECT_EQ(done->revisions.projection_revision, 1);
  EXPECT_EQ(column(), "stored");
  EXPECT_TRUE(has_source_result());
}

// A run that a later one replaced has paid for nothing it may keep: the later
// run's answer is the listing's.
TEST_F(MaterialCommitTest, ASupersededOperationWritesNothing) {
  const auto token = begin();
  const auto later = begin();
  auto done = commit_source_material_operation(app.state(), app.app(), commit_for(token));
  // Being superseded is a normal outcome, reported by a flag on a successful result and not as an
  // error.
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->superseded);
  EXPECT_FALSE(column());
  EXPECT_FALSE(has_source_result());

  // `later` is still the current token, so only the currency check can turn this commit down.
  auto commit = commit_for(later);
  commit.currency = [](db::Connection&) -> db::DbResult<bool> { return false; };
  auto stale = commit_source_material_operation(app.state(), app.app(), commit);
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->superseded) << "a currency check that says no rolls back";
  EXPECT_FALSE(column());
}

// A paid answer is never lost to a moment's lock: a busy database is tried
// again, and each attempt starts from the snapshot as the command built it.
TEST_F(MaterialCommitTest, ABusyDatabaseIsTriedAgain) {
  const auto token = begin();
  auto commit = commit_for(token);
  // Shared, so that every copy of the hook counts in the same place and the test can read the
  // total afterwards.
  auto attempts = std::make_shared<int>(0);
  commit.pre_finalize = [attempts](db::Connection& conn) -> db::DbResult<void> {
    TRY(conn.execute("UPDATE listings SET ai_raw_json = 'stored' WHERE id = 'L1'"));
    // The error comes after the update has run, so the first attempt has a real write to undo. The
    // second call makes the count 2 and succeeds.
    if (++*attempts == 1) return std::unexpected(db::DbError{5 /* SQLITE_BUSY */, "database is locked"});
    return {};
  };
  auto done = commit_source_material_operation(app.state(), app.app(), commit);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*attempts, 2);
  EXPECT_EQ(column(), "stored");
  EXPECT_TRUE(has_source_result());
  EXPECT_EQ(done->revisions.projection_revision, 1) << "the failed attempt left nothing behind";
}

// The three blocks fail at different stages with one token. A failed commit does not use the token
// up: the second block still gets as far as its hook and is not reported as superseded.
TEST_F(MaterialCommitTest, AFailureRollsEverythingBackAndNamesWhereItFailed) {
  const auto token = begin();
  {
    auto commit = commit_for(token);
    // Selecting a candidate while the evidence is empty is refused by the finalize step, which
    // comes after the hook has already written the column.
    commit.snapshot.selection = sources::pipeline::SourceSelection{.candidate_id = "title"};
    commit.snapshot.evidence.clear();
    auto failed = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::finalize);
    EXPECT_NE(failed.error().message.find("no evidence"), std::string::npos) << failed.error().message;
    EXPECT_FALSE(column()) << "the column written before the finalize is rolled back";
  }
  {
    auto commit = commit_for(token);
    // Here the hook itself fails, so the error carries the save stage and the finalize step is not
    // blamed.
    commit.pre_finalize = [](db::Connection& conn) -> db::DbResult<void> {
      TRY(conn.execute("UPDATE no_such_table SET x = 1"));
      return {};
    };
    auto failed = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::save);
    EXPECT_FALSE(has_source_result());
  }
  {
    auto commit = commit_for(token);
    // The token was begun for the analysis lane, so naming another lane makes the two disagree.
    // The message gives the source and the listing, not the lane.
    commit.lane = SourceMaterialLane::item_specifics();
    auto failed = commit_source_material_operation(app.state(), app.app(), commit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, MaterialCommitStage::token);
    EXPECT_EQ(failed.error().message, "Source material operation token does not match kerboai L1.");
  }
  EXPECT_FALSE(column());
}

}  // namespace
}  // namespace kerbonix::analysis
