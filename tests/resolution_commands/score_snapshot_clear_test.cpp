// Clearing a listing's stored panel scores as the front end calls it: which
// rows each kind of clear deletes or retires, the clear generations it raises,
// and the selection authority it takes back in the same write.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "services/score_clear_generations.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Two listings are set up so that each clear of L1 can also show that the rows of L2 stay
// untouched.
class ScoreSnapshotClear : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'x'),
             ('L2', 't1', 'draft', 'Other', '', 0, '', '{}', 'x', 'x');
    )sql");
    // Filling the scores is a step of its own because the table of cases repeats it before each
    // case.
    fill_scores();
  }
  // Deleting first makes this repeatable. The L1 rows reach Discogs in different ways: DISCOGS:r2
  // by key prefix with a blank source, x1 by a padded source, x2 by its second persist key. Three
  // must not match: kerboai:k1, the near miss discogsish, and x3, whose persist keys are not valid
  // JSON and must not make the clear fail.
  void fill_scores() {
    exec(R"sql(
      DELETE FROM resolver_panel_score_snapshots;
      INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, candidate_key, source_id,
        persist_keys_json, score_authority_active, updated_at)
      VALUES ('L1', 'sr3:a', 'discogs:r1', 'discogs', '[]', 1, 'x'),
             ('L1', 'sr3:a', 'kerboai:k1', 'kerboai', '[]', 1, 'x'),
             ('L1', 'sr3:b', 'DISCOGS:r2', '', '[]', 1, 'x'),
             ('L1', 'sr3:b', 'x1', ' Discogs ', '[]', 1, 'x'),
             ('L1', 'sr3:b', 'x2', 'kerboai', '["kerboai:k2", " discogs:r9"]', 1, 'x'),
             ('L1', 'sr3:b', 'discogsish', 'kerboai', '["discogsr3", {"discogs:": 1}]', 1, 'x'),
             ('L1', 'sr3:b', 'x3', 'kerboai', 'not json', 1, 'x'),
             ('L2', 'sr3:a', 'discogs:r1', 'discogs', '[]', 1, 'x');
    )sql");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  // Returns an empty string after recording the failure, so that a missing row is not
  // dereferenced.
  std::string text(std::string_view sql) {
    auto row = db::pool_query_one(*app.state().db, sql);
    EXPECT_TRUE(row && *row);
    if (!row || !*row) return {};
    return (*row)->get_text(0);
  }
  // Every row as "listing/signature/key=active", in key order.
  std::string rows() {
    // COALESCE turns the NULL that group_concat gives for no rows into an empty string. The inner
    // query sorts, so the text can be compared as a whole; capitals sort first, which puts
    // DISCOGS:r2 before discogsish.
    return text(
        "SELECT COALESCE(group_concat(r, ' '), '') FROM (SELECT listing_id || '/' || request_signature || '/' || "
        "candidate_key || '=' || score_authority_active AS r FROM resolver_panel_score_snapshots "
        "ORDER BY listing_id, request_signature, candidate_key)");
  }
  // A listing that has not been cleared reads as generation 0, which the tests use to show that
  // nothing was raised.
  std::uint64_t listing_generation(std::string_view id) {
    return services::read_listing_score_clear_generation(app.state(), ListingId::read(id).value());
  }
  std::uint64_t source_generation(std::string_view id, SourceId source) {
    return services::read_source_score_clear_generation(app.state(), ListingId::read(id).value(), source);
  }
  testing::TempApp app;
};

// The state right after fill_scores: seven rows of L1 and one of L2, all active. Tests compare
// with it to show that a refused or empty clear changed nothing.
constexpr std::string_view kAllRows =
    "L1/sr3:a/discogs:r1=1 L1/sr3:a/kerboai:k1=1 L1/sr3:b/DISCOGS:r2=1 L1/sr3:b/discogsish=1 L1/sr3:b/x1=1 "
    "L1/sr3:b/x2=1 L1/sr3:b/x3=1 L2/sr3:a/discogs:r1=1";

TEST_F(ScoreSnapshotClear, EachKindOfClearTouchesExactlyItsRows) {
  struct Case {
    const char* name;
    Json args;
    std::string_view expected;
  };
  // Plain clears remove rows from the text, while retained ones keep them and turn =1 into =0.
  // Comparing the full text also catches a row that was touched by mistake.
  const std::vector<Case> cases = {
      {"whole listing", {{"listingId", " L1 "}}, "L2/sr3:a/discogs:r1=1"},
      {"whole listing retained",
       {{"listingId", "L1"}, {"retainCalculationSnapshots", true}},
       "L1/sr3:a/discogs:r1=0 L1/sr3:a/kerboai:k1=0 L1/sr3:b/DISCOGS:r2=0 L1/sr3:b/discogsish=0 L1/sr3:b/x1=0 "
       "L1/sr3:b/x2=0 L1/sr3:b/x3=0 L2/sr3:a/discogs:r1=1"},
      // The signature wins over the source (even one that names nothing) and is
      // always deleted, retain or not.
      {"signature retained, source ignored",
       {{"listingId", "L1"}, {"requestSignature", " sr3:a "}, {"sourceId", "myspace"},
        {"retainCalculationSnapshots", true}},
       "L1/sr3:b/DISCOGS:r2=1 L1/sr3:b/discogsish=1 L1/sr3:b/x1=1 L1/sr3:b/x2=1 L1/sr3:b/x3=1 "
       "L2/sr3:a/discogs:r1=1"},
      // By stored source, candidate key prefix or any persist key prefix, in
      // every signature; "discogsish" and a key inside an object do not count.
      {"source",
       {{"listingId", "L1"}, {"sourceId", " DISCOGS "}},
       "L1/sr3:a/kerboai:k1=1 L1/sr3:b/discogsish=1 L1/sr3:b/x3=1 L2/sr3:a/discogs:r1=1"},
      {"source retained",
       {{"listingId", "L1"}, {"sourceId", "discogs"}, {"retainCalculationSnapshots", true}},
       "L1/sr3:a/discogs:r1=0 L1/sr3:a/kerboai:k1=1 L1/sr3:b/DISCOGS:r2=0 L1/sr3:b/discogsish=1 L1/sr3:b/x1=0 "
       "L1/sr3:b/x2=0 L1/sr3:b/x3=1 L2/sr3:a/discogs:r1=1"},
      {"blank signature and source clear the listing",
       {{"listingId", "L1"}, {"requestSignature", "  "}, {"sourceId", ""}},
       "L2/sr3:a/discogs:r1=1"},
      {"blank listing does nothing", {{"listingId", "   "}, {"sourceId", "myspace"}}, kAllRows},
  };
  for (const auto& c : cases) {
    // The previous case has deleted or retired rows, so each case starts from the full set again.
    fill_scores();
    auto answer = app.invoke("clear_resolver_panel_score_snapshots", c.args);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_TRUE(answer->is_null()) << c.name;
    EXPECT_EQ(rows(), c.expected) << c.name;
  }
}

TEST_F(ScoreSnapshotClear, AnUnknownSourceChangesNothingAndRaisesNothing) {
  // The name is trimmed before it is looked up, so the error quotes 'myspace' without its blanks.
  auto answer = app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", "L1"}, {"sourceId", " myspace "}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Unknown source result 'myspace'.");
  EXPECT_EQ(rows(), kAllRows);
  // The source is checked before anything else takes effect. A generation raised by a refused
  // clear would needlessly supersede scores still being computed.
  EXPECT_EQ(listing_generation("L1"), 0U);
}

TEST_F(ScoreSnapshotClear, GenerationsRiseAfterEachClearUnderTheirOwnKey) {
  // A clear by signature counts towards the listing's generation, even though sr3:zzz matches no
  // row. These two clears therefore take it from 0 to 2.
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", " L1 "}}));
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots",
                         Json{{"listingId", "L1"}, {"requestSignature", "sr3:zzz"}}));
  EXPECT_EQ(listing_generation("L1"), 2U);
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", "L1"}, {"sourceId", "Best-Buy"}}));
  // Clearing one source raises that source's own counter and leaves the listing's at 2. "Best-Buy"
  // is read as bestbuy, and the Discogs counter beside it stays 0.
  EXPECT_EQ(listing_generation("L1"), 2U);
  EXPECT_EQ(source_generation(" L1", SourceId::bestbuy), 1U);
  EXPECT_EQ(source_generation("L1", SourceId::discogs), 0U);
  EXPECT_EQ(listing_generation("L2"), 0U);
  // A blank id does nothing, so it must not create a counter under an empty key either.
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", ""}}));
  EXPECT_EQ(listing_generation(""), 0U);

  // Counters stop at the top instead of wrapping to 0.
  {
    // The counter is set directly, since it cannot be raised to the maximum by clearing. The map
    // key of a listing-wide counter is the bare listing id. The block ends the lock before the
    // bump below works on the same map.
    auto& generations = *app.state().score_clear_generations;
    std::lock_guard lock(generations.mutex);
    generations.map["L2"] = std::numeric_limits<std::uint64_t>::max();
  }
  EXPECT_EQ(services::bump_listing_score_clear_generation(app.state(), ListingId::trusted("L2")),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(ScoreSnapshotClear, ClearsOfIdsThatNameNoListingLeaveNoGenerationBehind) {
  for (int i = 0; i < 100; ++i) {
    const std::string id = "gone-" + std::to_string(i);
    // Both kinds of clear succeed for an id without a listing. If each left a counter behind,
    // these 100 ids would add 200 map entries that nothing would ever use.
    ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", id}}));
    ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", id}, {"sourceId", "discogs"}}));
  }
  auto& generations = *app.state().score_clear_generations;
  std::lock_guard lock(generations.mutex);
  // The map itself is checked rather than the generations, because a leftover entry of 0 would
  // read the same as no entry.
  EXPECT_TRUE(generations.map.empty()) << generations.map.size();
}

// A selection allowed by a score stays only while that score is active: a
// clear takes it out of the stored authority in the same write.
TEST_F(ScoreSnapshotClear, SelectionsAuthorisedByClearedScoresAreTakenBack) {
  using namespace sources::pipeline;
  // The chosen candidate id must equal the result_id of the evidence below, so that the selection
  // points at something the snapshot holds.
  SourceSelection chosen;
  chosen.candidate_id = "release:1";
  chosen.use_origin = SourceSelectionUseOrigin::observed;
  // The stamp ties the selection to the score row sr3:a / discogs:r1 from fill_scores. It has to
  // come before the selection is copied into the snapshot, or the copies would lack the reference.
  ASSERT_TRUE(stamp_authorizing_score_reference({"sr3:a", "discogs:r1"}, chosen));
  SourceResultSnapshot snapshot;
  snapshot.status = SourceStatus::success;
  snapshot.updated_at = "2025-01-01T00:00:00+00:00";
  SourceEvidenceCandidate evidence;
  evidence.source_id = "discogs";
  evidence.result_id = "release:1";
  evidence.evidence_kind = "cached_result";
  evidence.field_values["title"] = "Blue Train";
  snapshot.evidence = {evidence};
  snapshot.selection = chosen;
  snapshot.selections = {chosen};
  // This leaves L1 with the rows of sr3:a alone, the signature named by the stamp.
  exec("DELETE FROM resolver_panel_score_snapshots WHERE listing_id = 'L1' AND request_signature = 'sr3:b'");
  {
    // The block gives the connection up before the commands below need their own.
    auto conn = app.state().db->acquire();
    ASSERT_TRUE(conn);
    auto done = commit_source_result_material(**conn, "L1", SourceId::discogs, snapshot, true);
    ASSERT_TRUE(done) << done.error().message;
  }
  // Makes sure that the reference was stored at all. Without this check, its absence at the end
  // would prove nothing.
  const std::string before = text("SELECT authority_json FROM listing_source_selection_authority");
  ASSERT_NE(before.find("authorizing_score"), std::string::npos) << before;

  // Retiring another source's scores keeps the cohort's discogs row active.
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots", Json{{"listingId", "L1"}, {"sourceId", "kerboai"}}));
  EXPECT_NE(text("SELECT authority_json FROM listing_source_selection_authority").find("authorizing_score"),
            std::string::npos);

  // The clear retains the rows, so the authorising score still exists afterwards. Losing its
  // active flag is enough to take the selection's authority away.
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots",
                         Json{{"listingId", "L1"}, {"sourceId", "discogs"}, {"retainCalculationSnapshots", true}}));
  const std::string after = text("SELECT authority_json FROM listing_source_selection_authority");
  EXPECT_EQ(after.find("authorizing_score"), std::string::npos) << after;
  // The row is still there with the flag at 0, so the reference went because of the retirement and
  // not because of a deletion. The cast fits text(), which reads the column as text.
  EXPECT_EQ(text("SELECT CAST(score_authority_active AS TEXT) FROM resolver_panel_score_snapshots "
                 "WHERE listing_id = 'L1' AND candidate_key = 'discogs:r1'"),
            "0");
}

}  // namespace
}  // namespace kerbonix
