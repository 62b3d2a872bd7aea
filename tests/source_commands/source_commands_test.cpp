// The sources panel's selection commands through the real dispatch, on a
// database prepared with SQL: a manual use and clear that keep the other
// selections, refusals as answers, a mixed batch, hydration, superseding, the
// batch's write retry on the program clock, and a claim racing a batch.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using testing::TempApp;

// Builds one evidence row in the stored snapshot shape. Its result_id has to equal the id of a
// candidate or selection, because that is what ties the title to a pick.
Json evidence(const std::string& result_id, const std::string& title, const std::string& kind = "cached_result") {
  return Json{{"source_id", "discogs"}, {"source_family", "discogs"}, {"display_label", "Discogs"},
              {"result_id", result_id}, {"result_status", nullptr},   {"evidence_kind", kind},
              {"field_values", {{"title", title}}}, {"support_count", 1}, {"score", nullptr}, {"raw_ref", nullptr}};
}

// A selection as the authority row stores it when the seller made the choice: it carries no score,
// and use_origin is what marks it as manual.
Json manual_selection(const std::string& id) {
  return Json{{"candidate_id", id}, {"score", nullptr}, {"reasons", {"User selected this source result."}},
              {"metadata", nullptr}, {"use_origin", "manual"}};
}

// A stored result with three candidates and one evidence row for each, but no selection of its
// own: a pick exists in these tests only where an authority row adds it. Some tests store the same
// snapshot under other source ids, while its evidence still names discogs.
Json discogs_snapshot() {
  Json candidates = Json::array();
  for (const char* id : {"release:1", "release:2", "release:3"}) {
    candidates.push_back(Json{{"id", id}, {"label", id}, {"description", nullptr}, {"score", nullptr},
                              {"reasons", Json::array()}, {"payload", nullptr}});
  }
  return Json{{"status", "success"},
              {"summary", nullptr},
              {"notes", Json::array()},
              {"request_context", nullptr},
              {"candidates", candidates},
              {"evidence", {evidence("release:1", "One"), evidence("release:2", "Two"), evidence("release:3", "Three")}},
              {"selection", nullptr},
              {"selections", Json::array()},
              {"run_id", "run-1"},
              {"updated_at", "2024-01-01T00:00:00+00:00"}};
}

// Turns JSON text into an SQL literal, since the fixture splices it into its statements. Ids are
// spliced between plain quotes instead, so a listing or source id used here must not contain an
// apostrophe.
std::string quoted(const std::string& text) { return ::kerbonix::testing::sql_text_literal(text); }

// Fixture that prepares rows by SQL, calls commands by name through the app and reads the outcome
// back from the tables, so a test can check both what was answered and what was stored.
class SourceCommands : public ::testing::Test {
 protected:
  // The template names kerboai, discogs and ebay. Leaving bestbuy out is what makes the
  // source_disabled refusal possible, so adding it here would change that case.
  void SetUp() override {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "services_json, created_at, updated_at) VALUES ('t-src', 'Records', '[]', '{}', '', '{}', "
         "'[\"kerboai\",\"discogs\",\"ebay\"]', 'x', 'x')");
    // TearDown waits on the write lock of this id alone, so a test that starts refreshes for
    // another listing would need its own wait.
    add_listing("l-1");
  }

  // Background refreshes started by the commands end before the app does.
  void TearDown() override {
    // A refresh task holds the listing's write lock until it has handed on
    // to the field-confidence refresh.
    auto write_lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::trusted("l-1"));
    // The listing lock is only tried, and given back before the two mutexes are taken, so polling
    // never blocks a refresh that still needs it. Both mutexes are then held together, so the two
    // collections are seen at one moment and work passing from one to the other cannot slip by
    // unseen.
    auto idle = [&] {
      if (!write_lock->try_lock()) return false;
      write_lock->unlock();
      auto& provenance = sources::pipeline::source_pipeline_state(app.state()).provenance_refreshes;
      auto& confidence = *app.state().field_confidence_refreshes;
      std::scoped_lock lock(provenance.mutex, confidence.mutex);
      return provenance.entries.empty() && confidence.reruns.empty();
    };
    // A refresh that does not settle is reported as a failure of the test that started it.
    EXPECT_TRUE(testing::spin_until(idle));
  }

  // ASSERT_TRUE returns from this helper only. A failed statement therefore marks the test as
  // failed and prints the SQL, but the calling test goes on with its next line.
  void exec(const std::string& sql) {
    auto done = app.state().db->acquire().value()->exec(sql);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }
  // A failed query is recorded as a test failure and then answered as no rows, so callers check
  // the size before indexing where a row might be absent.
  std::vector<db::Row> rows(const std::string& sql) {
    auto r = db::pool_query(*app.state().db, sql);
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(std::vector<db::Row>{});
  }
  void add_listing(const std::string& id) {
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
         "created_at, updated_at) VALUES ('" + id + "', 't-src', 'draft', 'A record', '', 0, '', '{}', 'x', 'x')");
  }
  // Stores a source's result with material and projection revision 1 and, if an authority is
  // given, the selection row based on that material. The authority is written as it comes, so a
  // test can store a malformed one. With the default authority revision of 1, the first applied
  // change answers 2.
  void add_result(const std::string& listing, const std::string& source, const Json& snapshot,
                  std::optional<Json> authority, std::int64_t authority_revision = 1) {
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, "
         "created_at, material_revision, projection_revision) VALUES ('" + listing + "', '" + source +
         "', 'success', NULL, " + quoted(snapshot.dump()) + ", '2024-01-01T00:00:00+00:00', 'x', 1, 1)");
    // std::nullopt leaves the authority row out altogether, which is a different state from a row
    // holding unusable JSON; the hydration test relies on both.
    if (authority) {
      exec("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, "
           "authority_revision, based_on_material_revision, created_at, updated_at) VALUES ('" + listing + "', '" +
           source + "', " + quoted(authority->dump()) + ", " + std::to_string(authority_revision) +
           ", 1, 'x', '2024-01-01T00:00:00+00:00')");
    }
  }
  // Discogs with release:2 chosen by the user.
  void add_discogs_with_manual_pick(const std::string& listing) {
    // The pick appears three times: as the primary selection, in the list of selections, and
    // through its evidence row. All three must name the same candidate for the authority to be
    // consistent.
    add_result(listing, "discogs", discogs_snapshot(),
               Json{{"selection", manual_selection("release:2")},
                    {"selections", {manual_selection("release:2")}},
                    {"selected_evidence", {evidence("release:2", "Two")}}});
  }
  // Expects an answer rather than an error. A "stale" outcome is still an answer and passes here,
  // so tests must check the status themselves. GoogleTest evaluates the streamed message only on
  // failure, so error() is not read from a successful result.
  Json ok(std::string_view name, const Json& args) {
    auto answer = app.invoke(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer.value_or(Json());
  }
  // The counterpart of ok for commands that must end in an error. If the command answers after
  // all, the empty string returned makes the caller's comparison of the message fail too.
  std::string refused(std::string_view name, const Json& args) {
    auto answer = app.invoke(name, args);
    EXPECT_FALSE(answer) << name << " answered " << answer.value_or(Json()).dump();
    return answer ? std::string() : answer.error().message;
  }
  // Reads the authority from the table rather than from a command's answer, which proves the
  // change was committed. Without a row it gives a null Json.
  Json stored_authority(const std::string& listing, const std::string& source) {
    auto r = rows("SELECT authority_json FROM listing_source_selection_authority WHERE listing_id = '" + listing +
                  "' AND source_id = '" + source + "'");
    return r.empty() ? Json() : Json::parse(r.front().get_text(0));
  }
  // Keeps the stored order, which the tests compare as well as the members. The primary is stored
  // separately under "selection" and need not be the first entry.
  std::vector<std::string> selected_ids(const Json& authority) {
    std::vector<std::string> ids;
    for (const auto& s : authority["selections"]) ids.push_back(s["candidate_id"].get<std::string>());
    return ids;
  }

  TempApp app;
};

// Follows one authority through revisions 1, 2 and 3, with each command naming the revision the
// one before it left behind.
TEST_F(SourceCommands, ManualUseThenClearKeepsTheOtherSelectionAndRecordsOverridesAndEvents) {
  add_discogs_with_manual_pick("l-1");
  exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
       "updated_at) VALUES ('l-1', 'discogs', 'release:1', 'cleared', 'x', 'x'), "
       "('l-1', 'discogs', 'release:1', 'auto_cleared', 'x', 'x')");

  // The padded listing id and the capitals in the source and result ids are deliberate: the answer
  // must carry "l-1", "discogs" and "release:1". The expected revision 1 matches the stored row,
  // so the change is let through.
  Json used = ok("set_source_result_selection_use_origin",
                 {{"listingId", " l-1 "}, {"sourceId", "Discogs"}, {"resultId", "Release:1"}, {"useOrigin", "manual"},
                  {"expectedAuthorityRevision", 1}});
  EXPECT_EQ(used["status"], "applied");
  EXPECT_EQ(used["listing_id"], "l-1");
  EXPECT_EQ(used["source_id"], "discogs");
  EXPECT_EQ(used["result_id"], "release:1");
  EXPECT_EQ(used["partition"], (Json{{"kind", "candidate"}, {"candidate_key", "release:1"}}));
  EXPECT_EQ(used["authority_revision"], 2);
  EXPECT_EQ(used["projection_revision"], 2);
  EXPECT_FALSE(used.contains("reason"));
  Json authority = stored_authority("l-1", "discogs");
  // The new pick is added after release:2 instead of replacing it, while the primary moves to the
  // new pick.
  EXPECT_EQ(selected_ids(authority), (std::vector<std::string>{"release:2", "release:1"}));
  EXPECT_EQ(authority["selection"]["candidate_id"], "release:1");  // the one just chosen
  // A manual use removes both earlier overrides for release:1, the "cleared" one and the
  // "auto_cleared" one.
  EXPECT_TRUE(rows("SELECT 1 FROM listing_source_match_overrides WHERE listing_id = 'l-1'").empty());

  // The same command with used set to false takes the pick back.
  Json cleared = ok("set_source_result_selection_use_origin",
                    {{"listingId", "l-1"}, {"sourceId", "discogs"}, {"resultId", "release:1"}, {"useOrigin", "manual"},
                     {"used", false}, {"expectedAuthorityRevision", 2}});
  EXPECT_EQ(cleared["status"], "applied");
  EXPECT_EQ(cleared["authority_revision"], 3);
  EXPECT_EQ(cleared["projection_revision"], 3);
  authority = stored_authority("l-1", "discogs");
  EXPECT_EQ(selected_ids(authority), (std::vector<std::string>{"release:2"}));
  // With release:1 gone, the primary falls back to the selection that remains.
  EXPECT_EQ(authority["selection"]["candidate_id"], "release:2");
  // Clearing by hand leaves one override behind, recorded under "cleared" and not "auto_cleared".
  auto overrides = rows("SELECT candidate_key, action FROM listing_source_match_overrides WHERE listing_id = 'l-1'");
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides[0].get_text(0), "release:1");
  EXPECT_EQ(overrides[0].get_text(1), "cleared");

  // Both events may carry the same timestamp, so rowid settles the order in which they were
  // written.
  auto events = rows("SELECT event_type, payload_json FROM listing_source_events WHERE listing_id = 'l-1' "
                     "ORDER BY created_at, rowid");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].get_text(0), "selection_use_origin_updated");
  EXPECT_EQ(events[1].get_text(0), "selection_use_origin_cleared");
  // The payload of the clear event describes the state after it: it names release:2, which is
  // still selected, and not release:1, which was cleared.
  Json payload = Json::parse(events[1].get_text(1));
  EXPECT_EQ(payload["authority_revision"], 3);
  EXPECT_EQ(payload["selection"]["candidate_id"], "release:2");
  auto material = rows("SELECT material_revision FROM listing_source_results WHERE listing_id = 'l-1'");
  EXPECT_EQ(material[0].get_int(0), 1);  // a selection change leaves the material alone
}

// Separates two kinds of refusal: a request that cannot be applied to the current state is
// answered as "stale" with a reason, while a blank listing or an unknown source id is an error.
TEST_F(SourceCommands, RefusalsAreAnswersWithTheirReasons) {
  add_discogs_with_manual_pick("l-1");
  struct Case {
    const char* name;
    Json args;
    const char* reason;
    // The revision the answer must report: 1 for discogs, which has an authority row, and 0 for
    // bestbuy and ebay, which have none.
    std::int64_t authority_revision;
  } cases[] = {
      {"a source the listing may not use",
       {{"listingId", "l-1"}, {"sourceId", "bestbuy"}, {"resultId", "123"}, {"useOrigin", "manual"}},
       "source_disabled", 0},
      {"automatic use while auto use is off",
       {{"listingId", "l-1"}, {"sourceId", "discogs"}, {"resultId", "release:1"}, {"assessmentScore", 90}},
       "auto_use_disabled", 1},
      {"an authority revision that moved on",
       {{"listingId", "l-1"}, {"sourceId", "discogs"}, {"resultId", "release:1"}, {"useOrigin", "manual"},
        {"expectedAuthorityRevision", 0}},
       "authority_revision_changed", 1},
      {"a source without a stored result",
       {{"listingId", "l-1"}, {"sourceId", "ebay"}, {"resultId", "v1|123|0"}, {"useOrigin", "manual"}},
       "missing_snapshot", 0},
      {"a candidate the result does not know",
       {{"listingId", "l-1"}, {"sourceId", "discogs"}, {"resultId", "release:99"}, {"useOrigin", "manual"}},
       "missing_candidate", 1},
  };
  // The cases run one after another on the same rows, which works only because a refusal writes
  // nothing; the check for an empty event table below confirms it.
  for (const auto& c : cases) {
    Json answer = ok("set_source_result_selection_use_origin", c.args);
    EXPECT_EQ(answer["status"], "stale") << c.name;
    EXPECT_EQ(answer["reason"], c.reason) << c.name;
    EXPECT_EQ(answer["authority_revision"], c.authority_revision) << c.name;
  }
  // release:2 is already the seller's pick, so choosing it again neither moves a revision on nor
  // writes an event.
  Json again = ok("set_source_result_selection_use_origin",
                  {{"listingId", "l-1"}, {"sourceId", "discogs"}, {"resultId", "release:2"}, {"useOrigin", "manual"}});
  EXPECT_EQ(again["status"], "unchanged");
  EXPECT_TRUE(rows("SELECT 1 FROM listing_source_events").empty());
  EXPECT_EQ(refused("set_source_result_selection_use_origin", {{"listingId", "  "}, {"sourceId", "discogs"}}),
            "Listing not found. Refresh the list.");
  // An unknown source is an error in the single command, whereas the batch turns it into a stale
  // outcome so that its other entries can proceed.
  EXPECT_EQ(refused("set_source_result_selection_use_origin", {{"listingId", "l-1"}, {"sourceId", "myspace"}}),
            "Unknown source result.");
}

TEST_F(SourceCommands, AMixedBatchRefusesFirstThenEvaluatesSourceBySource) {
  add_discogs_with_manual_pick("l-1");
  // Six entries in mixed order, five of which must not be applied. The two entries without a
  // useOrigin count as automatic use, and the expected revision 7 cannot match the stored 1.
  Json batch = ok("set_source_result_selections_use_origin",
                  {{"listingId", "l-1"},
                   {"selections",
                    {{{"sourceId", "discogs"}, {"resultId", "release:1"}, {"useOrigin", "manual"}},
                     {{"sourceId", " MySpace "}, {"resultId", "x"}},
                     {{"sourceId", "discogs"}, {"resultId", "release:3"}, {"assessmentScore", 80}},
                     {{"sourceId", "ebay"}, {"resultId", "v1|5|0"}, {"useOrigin", "manual"}},
                     {{"sourceId", "discogs"}, {"resultId", "release:3"}, {"useOrigin", "manual"},
                      {"expectedAuthorityRevision", 7}},
                     {{"sourceId", "discogs"}, {"resultId", "release:2"}, {"useOrigin", "manual"}}}}});
  EXPECT_EQ(batch["requested"], 6);
  EXPECT_EQ(batch["applied"], 1);
  // The entry answered "unchanged" counts as skipped, so 1 applied and 5 skipped make up the 6
  // requested.
  EXPECT_EQ(batch["skipped"], 5);
  std::vector<std::string> seen;
  // Applied and unchanged outcomes have no reason, which shows as "-" in the compared text.
  for (const auto& o : batch["outcomes"]) {
    seen.push_back(o["source_id"].get<std::string>() + " " + o["status"].get<std::string>() + " " +
                   o.value("reason", std::string("-")));
  }
  // Outcomes do not follow the request. The unknown source and the automatic use, refused before
  // any source is evaluated, come first; then the remaining discogs entries in their requested
  // order; then ebay, although it was named before two of those.
  EXPECT_EQ(seen, (std::vector<std::string>{"myspace stale unsupported_source", "discogs stale auto_use_disabled",
                                            "discogs applied -", "discogs stale authority_revision_changed",
                                            "discogs unchanged -", "ebay stale source_results_missing"}));
  // Every discogs outcome reports revision 2, the one the batch left, even the entries refused
  // before the change was made.
  for (const auto& o : batch["outcomes"]) {
    if (o["source_id"] == "discogs") {
      EXPECT_EQ(o["authority_revision"], 2);
    }
  }
  EXPECT_EQ(batch["diagnostic_timings_ms"]["auto_fill_preparation_status"], "authority_unproven");
  // release:2 was claimed after release:1 in this batch, so it stays the primary.
  Json authority = stored_authority("l-1", "discogs");
  // The list held only release:2 before the batch. Although its outcome is "unchanged", claiming
  // it again moves it behind release:1, so the order of entries in a request matters.
  EXPECT_EQ(selected_ids(authority), (std::vector<std::string>{"release:1", "release:2"}));
  EXPECT_EQ(authority["selection"]["candidate_id"], "release:2");
  auto events = rows("SELECT event_type, payload_json FROM listing_source_events");
  // The whole batch writes a single event for discogs, and the refused entries leave none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].get_text(1))["use_origin"], "manual");

  // A batch made up only of clears does not ask for Auto Fill preparation, so its status differs
  // from that of the batch above.
  Json only_clears = ok("set_source_result_selections_use_origin",
                        {{"listingId", "l-1"},
                         {"selections", {{{"sourceId", "discogs"}, {"resultId", "release:1"}, {"useOrigin", "manual"},
                                          {"used", false}}}}});
  EXPECT_EQ(only_clears["applied"], 1);
  EXPECT_EQ(only_clears["diagnostic_timings_ms"]["auto_fill_preparation_status"], "not_requested");
  // An empty list of selections is a valid request and answers zero instead of an error.
  Json empty = ok("set_source_result_selections_use_origin", {{"listingId", "l-1"}, {"selections", Json::array()}});
  EXPECT_EQ(empty["requested"], 0);
}

TEST_F(SourceCommands, HydrationReportsEachSourceOnceMissingAuthoritativeOrInvalid) {
  add_discogs_with_manual_pick("l-1");
  // A result without an authority row is a half-written state, so ebay has to come out "invalid"
  // and not "missing", which is kept for sources with neither row.
  add_result("l-1", "ebay", discogs_snapshot(), std::nullopt);
  // The authority here is valid JSON but a string instead of an object, so reading it as an
  // authority fails.
  add_result("l-1", "bestbuy", discogs_snapshot(), Json("not an authority"));
  // The authority has the right form but revision 0, which is enough to make it invalid; the
  // answer still reports that 0.
  add_result("l-1", "wikidata", discogs_snapshot(), Json{{"selection", nullptr}, {"selections", Json::array()}}, 0);

  ::testing::internal::CaptureStderr();
  // Standard error is captured just around this call, because the skipped sources are logged there
  // as well as answered.
  Json hydrated = ok("hydrate_listing_source_selection_authority", {{"listingId", " l-1 "}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(hydrated["listing_id"], "l-1");
  ASSERT_EQ(hydrated["sources"].size(), 6u);
  std::vector<std::string> order, statuses;
  for (const auto& s : hydrated["sources"]) {
    order.push_back(s["source_id"]);
    statuses.push_back(s["status"]);
  }
  // The order is fixed and owes nothing to the order the rows were inserted in. All six sources
  // are listed, including bestbuy, wikipedia and wikidata, which the template does not name.
  EXPECT_EQ(order, (std::vector<std::string>{"kerboai", "discogs", "bestbuy", "ebay", "wikipedia", "wikidata"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"missing", "authoritative", "invalid", "invalid", "missing",
                                                "invalid"}));
  const Json& discogs = hydrated["sources"][1];
  EXPECT_EQ(discogs["authority_revision"], 1);
  ASSERT_EQ(discogs["selections"].size(), 1u);
  EXPECT_EQ(discogs["selections"][0]["result_id"], "release:2");
  EXPECT_EQ(discogs["selections"][0]["use_origin"], "manual");
  EXPECT_EQ(discogs["selections"][0]["evidence"][0]["field_values"]["title"], "Two");
  EXPECT_EQ(hydrated["sources"][3]["diagnostic"], "Incomplete persisted source material/selection authority state.");
  EXPECT_TRUE(hydrated["sources"][3]["authority_revision"].is_null());
  EXPECT_EQ(hydrated["sources"][5]["authority_revision"], 0);
  // Only the start of the text is compared, so the detail that follows it may change without
  // breaking the test.
  EXPECT_TRUE(hydrated["sources"][2]["diagnostic"].get<std::string>().starts_with(
      "Invalid selection authority for bestbuy: "));
  EXPECT_NE(err.find("Source selection authority hydration skipped for listing l-1 source ebay: Incomplete"),
            std::string::npos)
      << err;
  EXPECT_EQ(refused("hydrate_listing_source_selection_authority", {{"listingId", "nope"}}),
            "Listing not found. Refresh the list.");
}

TEST_F(SourceCommands, SupersedeCommandsRefuseBadScopesAndSupersedeTokensInFlight) {
  auto& coordinator = *app.state().source_coordinator;
  // Tokens taken before the commands run: each stays current until something supersedes its scope,
  // so is_current shows whether a command reached it.
  auto lot_two = source_coordinator::begin_source_material_operation(coordinator, ListingId::trusted("l-1"), SourceId::discogs,
                                                                     SourceMaterialLane::discogs_lot(2));
  auto analysis = source_coordinator::begin_source_material_operation(coordinator, ListingId::trusted("l-1"), SourceId::kerboai,
                                                                      SourceMaterialLane::item_specifics());
  // Without a lane the command covers the whole source, so it also reaches the token begun in the
  // lane of lot 2. Success is answered with null.
  EXPECT_TRUE(ok("supersede_source_material_operation", {{"listingId", "l-1"}, {"sourceId", "discogs"}}).is_null());
  EXPECT_FALSE(lot_two.is_current());
  // Source ids are matched loosely: "Kerbo_AI" has to reach the kerboai token.
  ok("supersede_source_material_operation", {{"listingId", "l-1"}, {"sourceId", "Kerbo_AI"}});
  EXPECT_FALSE(analysis.is_current());

  // Each request breaks one rule about how source, lane and lot index fit together. " DISCOGS_LOT
  // " is recognised despite its spaces and capitals, so that case fails on the absent index and
  // not on the lane.
  struct Case {
    Json args;
    const char* message;
  } material_cases[] = {
      {{{"listingId", "l-1"}, {"sourceId", "ebay"}, {"lane", "analysis"}},
       "Source material lane 'analysis' is not supported for 'ebay'."},
      {{{"listingId", "l-1"}, {"sourceId", "discogs"}, {"lane", " DISCOGS_LOT "}}, "A Discogs lot index is required."},
      {{{"listingId", "l-1"}, {"sourceId", "discogs"}, {"lane", "discogs_lot"}, {"lotIndex", -1}},
       "Invalid Discogs lot index."},
      {{{"listingId", "l-1"}, {"sourceId", "discogs"}, {"lane", "results"}, {"lotIndex", 1}},
       "A lot index is valid only for Discogs lot material."},
      {{{"listingId", "l-1"}, {"sourceId", "discogs"}, {"lotIndex", 1}},
       "A Discogs lot material lane is required with a lot index."},
      {{{"listingId", "l-1"}, {"sourceId", "ebay"}, {"lane", " sideways "}}, "Unsupported source material lane: sideways"},
      {{{"listingId", "l-1"}, {"sourceId", " nope "}}, "Unsupported source id: nope"},
  };
  for (const auto& c : material_cases) {
    EXPECT_EQ(refused("supersede_source_material_operation", c.args), c.message) << c.args.dump();
  }

  auto claim = source_coordinator::claim_source_authority(
      coordinator, ListingId::trusted("l-1"), SourceResultPartition::discogs_lot_candidate(2, "release:5"), SourceId::discogs);
  // "LOT:+2:release 5" must be read as lot 2 with release:5, the partition claimed above, or the
  // claim would stay current.
  Json answer = ok("supersede_source_authority_claims",
                   {{"listingId", " l-1 "},
                    {"claims",
                     {{{"sourceId", "discogs"}, {"resultId", "LOT:+2:release 5"}},
                      {{"sourceId", "best-buy"}, {"resultId", "123"}, {"lotIndex", 3}}}}});
  EXPECT_FALSE(claim.is_current());
  EXPECT_EQ(answer["listing_id"], "l-1");
  // Source ids come back normalised, "best-buy" as "bestbuy", but the result id is echoed as it
  // was sent. lot_index repeats only what the request gave, so it is null although the id itself
  // names lot 2.
  EXPECT_EQ(answer["claims"], (Json{{{"source_id", "discogs"}, {"result_id", "LOT:+2:release 5"}, {"lot_index", nullptr}},
                                    {{"source_id", "bestbuy"}, {"result_id", "123"}, {"lot_index", 3}}}));
  for (const char* key : {"backend_total", "authority_claim_lock_wait", "source_commit_lock_wait",
                          "native_ingress_epoch_ms", "native_response_ready_epoch_ms"}) {
    EXPECT_TRUE(answer["diagnostic_timings_ms"].contains(key)) << key;
  }

  // Two of the cases below name ebay in their claims, one of them ahead of an unknown source. If
  // claims were made while the list was still being read, this token would be superseded before
  // the refusal.
  auto untouched = source_coordinator::claim_source_authority(coordinator, ListingId::trusted("l-1"), SourceResultPartition::results(),
                                                              SourceId::ebay);
  struct ClaimCase {
    Json claims;
    const char* message;
  } claim_cases[] = {
      {{{{"sourceId", "ebay"}}, {{"sourceId", "myspace"}}}, "Unsupported source id: myspace"},
      {{{{"sourceId", "ebay"}, {"lotIndex", -1}}}, "Invalid Discogs lot index."},
      {{{{"sourceId", "discogs"}, {"resultId", "lot:2:release 5"}, {"lotIndex", 3}}},
       "Discogs lot scope does not match the result id."},
  };
  for (const auto& c : claim_cases) {
    EXPECT_EQ(refused("supersede_source_authority_claims", {{"listingId", "l-1"}, {"claims", c.claims}}), c.message);
  }
  EXPECT_TRUE(untouched.is_current());  // a refused request claims nothing
  EXPECT_EQ(refused("supersede_source_authority_claims", {{"listingId", ""}, {"claims", Json::array()}}),
            "Listing not found. Refresh the list.");
}

// Moves the program clock instead of sleeping, and lets a held write lock go
// after the second pause.
struct RetryClock {
  // Atomic because the override serves the whole program, so other threads may read the time while
  // a pause moves it.
  std::atomic<std::int64_t> steady_ns{0};
  std::atomic<int> sleeps{0};
  std::function<void()> on_second_sleep;
};

TEST_F(SourceCommands, ABatchMeetingALockedDatabaseRetriesAfterPausesOnTheClock) {
  add_discogs_with_manual_pick("l-1");
  // The path is copied because the pool it comes from is replaced below.
  const std::filesystem::path file = app.state().db->path();
  db::OpenOptions quick;
  // With no busy timeout SQLite reports the lock at once instead of waiting itself, so the pauses
  // counted here come from the program's own retry.
  quick.busy_timeout = std::chrono::milliseconds(0);
  app.state().db = db::Pool::open(file, quick, db::PoolOptions{}).value();
  auto blocker = db::Connection::open(file, quick).value();
  // BEGIN IMMEDIATE takes SQLite's write lock without changing a row, so the later ROLLBACK only
  // has to let it go.
  ASSERT_TRUE(blocker.exec("BEGIN IMMEDIATE"));

  RetryClock clock;
  clock.on_second_sleep = [&] { ASSERT_TRUE(blocker.exec("ROLLBACK")); };
  set_clock_override(ClockOverride{
      .utc = {},
      .steady = [&] { return SteadyTime(std::chrono::nanoseconds(clock.steady_ns.load())); },
      .sleep =
          [&](std::chrono::nanoseconds d) {
            // The clock moves by exactly the pause asked for, so elapsed time is measured without
            // any real waiting. The lock outlasts the first pause and is released within the
            // second.
            clock.steady_ns += d.count();
            if (++clock.sleeps == 2) clock.on_second_sleep();
          },
  });
  auto answer = app.invoke("set_source_result_selections_use_origin",
                           Json{{"listingId", "l-1"},
                                {"selections", {{{"sourceId", "discogs"}, {"resultId", "release:1"},
                                                 {"useOrigin", "manual"}}}}});
  // The override refers to locals of this test, so it is removed before the assertions, which
  // could return early and leave it dangling.
  set_clock_override(ClockOverride{});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(clock.sleeps.load(), 2);
  EXPECT_EQ((*answer)["applied"], 1);
  // The clock advances only through pauses, so this is a lower limit on the sum of the two, in
  // milliseconds.
  EXPECT_GE((*answer)["diagnostic_timings_ms"]["sqlite_retry_total"].get<std::uint64_t>(), 105u);
  // release:1 appears once, so the attempts that met the lock left nothing behind.
  EXPECT_EQ(selected_ids(stored_authority("l-1", "discogs")), (std::vector<std::string>{"release:2", "release:1"}));
}

TEST_F(SourceCommands, ClaimsAndBatchesOfOneListingRunTogetherWithoutDeadlock) {
  add_discogs_with_manual_pick("l-1");
  add_result("l-1", "ebay", discogs_snapshot(), std::nullopt);
  std::atomic<bool> go{false};
  // Even rounds pick release:3 and odd rounds release:1, so the discogs authority keeps changing
  // while the other commands run.
  auto batch = [&](int round) {
    while (!go) std::this_thread::yield();
    // Sources in the order the request names them: the locks are still taken in one order.
    return app.invoke("set_source_result_selections_use_origin",
                      Json{{"listingId", "l-1"},
                           {"selections",
                            {{{"sourceId", "ebay"}, {"resultId", "release:1"}, {"useOrigin", "manual"}},
                             {{"sourceId", "discogs"},
                              {"resultId", round % 2 ? "release:1" : "release:3"},
                              {"useOrigin", "manual"}}}}});
  };
  auto claims = [&] {
    while (!go) std::this_thread::yield();
    // Names discogs before ebay, the reverse of the batch. Taking locks in request order would let
    // the two commands each hold what the other waits for.
    return app.invoke("supersede_source_authority_claims",
                      Json{{"listingId", "l-1"},
                           {"claims", {{{"sourceId", "discogs"}, {"resultId", "release:1"}},
                                       {{"sourceId", "ebay"}, {"resultId", "release:1"}}}}});
  };
  // Declared after the flag and the lambdas, so the futures are destroyed first; the destructor of
  // a std::async future waits for its task, which still uses those captures.
  std::vector<std::future<Result<Json>>> running;
  for (int round = 0; round < 6; ++round) {
    // std::launch::async gives each task its own thread. A deferred task would never report ready
    // to the timed wait below.
    running.push_back(std::async(std::launch::async, batch, round));
    running.push_back(std::async(std::launch::async, claims));
    running.push_back(std::async(std::launch::async, [&] {
      while (!go) std::this_thread::yield();
      return app.invoke("set_source_result_selection_use_origin",
                        Json{{"listingId", "l-1"}, {"sourceId", "ebay"}, {"resultId", "release:3"},
                             {"useOrigin", "manual"}});
    }));
  }
  // All 18 tasks, three for each of six rounds, spin on this flag so that they start as close
  // together as possible.
  go = true;
  for (auto& f : running) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a command never finished";
    auto answer = f.get();
    // Only an answer is required, not that it was applied: which command wins depends on timing,
    // and a stale outcome is as good as an applied one here.
    EXPECT_TRUE(answer) << answer.error();
  }
}

}  // namespace
}  // namespace kerbonix
