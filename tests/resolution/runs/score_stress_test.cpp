// Everything that writes one listing's scores, selections and provenance, at
// once: background and foreground provenance refreshes, a selection batch,
// scoring with persistence and clearing the scores. Nothing may deadlock or
// fail for another reason than a refresh that gave way to moving inputs, and
// the listing must end consistent: one cohort at most holds active scores, no
// more cohorts are kept than allowed, and the stored JSON reads back.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Five threads work on one seeded listing in a temporary app, most of them through its commands,
// while refusals are gathered in a shared list. The main thread joins them, reads the tables
// directly and then makes one more scoring and one more refresh without competition from the
// workers. Scheduled refreshes can outlast the worker that started them, so teardown waits for the
// refresh queues to drain before the app is destroyed.
constexpr int kRounds = 6;
constexpr std::string_view kListing = "L-stress";
// Compared with the error as a whole, so it has to match the command's message word for word.
// Otherwise a refresh that gave way would be noted as a failure.
constexpr std::string_view kStaleRefresh =
    "Resolution inputs kept changing; provenance refresh did not commit a stale generation.";

// Used for the stored snapshot and for the selection authority alike, so both describe release:1
// in the same way.
Json evidence(const std::string& result_id, const std::string& title) {
  return Json{{"source_id", "discogs"}, {"source_family", "discogs"}, {"display_label", "Discogs"},
              {"result_id", result_id}, {"result_status", nullptr},   {"evidence_kind", "cached_result"},
              {"field_values", {{"title", title}}}, {"support_count", 1}, {"score", nullptr}, {"raw_ref", nullptr}};
}

Json manual_selection(const std::string& id) {
  return Json{{"candidate_id", id}, {"score", nullptr}, {"reasons", {"User selected this source result."}},
              {"metadata", nullptr}, {"use_origin", "manual"}};
}

// The JSON is spliced into the text of an INSERT and not bound as a parameter, so it has to become
// an SQL literal first.
std::string quoted(const std::string& text) { return ::kerbonix::testing::sql_text_literal(text); }

class ScoreStress : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template goes in before the listing that names it by id, and the listing before the
    // source rows that refer to it.
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"artist"}]', '{}', '', '{}', 'x', 'x', '["kerboai","discogs","ebay"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        category_id, category_name, discogs_summary_json, ebay_results_json, created_at, updated_at)
      VALUES ('L-stress', 't1', 'draft', 'Pink Floyd The Dark Side Of The Moon LP', '', 0, '',
        '{"Artist":"Pink Floyd"}', '176985', 'Records',
        '{"fields":{"title":"The Dark Side Of The Moon","artist":"Pink Floyd","format":"Vinyl"}}',
        '{"match_info":{"selected_fields":{"title":"Pink Floyd Dark Side Of The Moon Vinyl LP","artist":"Pink Floyd"}}}',
        'x', 'x');
    )sql");
    // Two results, so that the selection worker can move between candidates that both exist in the
    // stored snapshot.
    Json candidates = Json::array();
    for (const char* id : {"release:1", "release:2"}) {
      candidates.push_back(Json{{"id", id}, {"label", id}, {"description", nullptr}, {"score", nullptr},
                                {"reasons", Json::array()}, {"payload", nullptr}});
    }
    // The snapshot itself carries no selection. The current choice is stored only in the authority
    // row inserted below.
    const Json snapshot{{"status", "success"},
                        {"summary", nullptr},
                        {"notes", Json::array()},
                        {"request_context", nullptr},
                        {"candidates", candidates},
                        {"evidence", {evidence("release:1", "The Dark Side Of The Moon"), evidence("release:2", "Meddle")}},
                        {"selection", nullptr},
                        {"selections", Json::array()},
                        {"run_id", "run-1"},
                        {"updated_at", "2024-01-01T00:00:00+00:00"}};
    // The single selection, the list and the evidence all name release:1, so the seeded authority
    // agrees with itself.
    const Json authority{{"selection", manual_selection("release:1")},
                         {"selections", {manual_selection("release:1")}},
                         {"selected_evidence", {evidence("release:1", "The Dark Side Of The Moon")}}};
    // The material revision is 1, and the authority row that follows is based on revision 1, so
    // the listing starts with a selection that fits its material.
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, "
         "created_at, material_revision, projection_revision) VALUES ('L-stress', 'discogs', 'success', NULL, " +
         quoted(snapshot.dump()) + ", '2024-01-01T00:00:00+00:00', 'x', 1, 1)");
    exec("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision, "
         "based_on_material_revision, created_at, updated_at) VALUES ('L-stress', 'discogs', " +
         quoted(authority.dump()) + ", 1, 1, 'x', '2024-01-01T00:00:00+00:00')");
  }

  // Background refreshes started here end before the app does.
  void TearDown() override {
    auto write_lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::read(kListing).value());
    // Tries the listing's write lock without blocking, since a lock held elsewhere means a writer
    // is still at work. It is released again before the refresh mutexes are taken, so this check
    // never holds it together with them.
    auto idle = [&] {
      if (!write_lock->try_lock()) return false;
      write_lock->unlock();
      auto& provenance = sources::pipeline::source_pipeline_state(app.state()).provenance_refreshes;
      auto& confidence = *app.state().field_confidence_refreshes;
      // Locks both mutexes in one step, which avoids a deadlock over their order and shows both
      // containers at the same moment.
      std::scoped_lock lock(provenance.mutex, confidence.mutex);
      return provenance.entries.empty() && confidence.reruns.empty();
    };
    // The limit turns a refresh that never ends into a reported failure instead of an endless
    // wait.
    EXPECT_TRUE(testing::spin_until(idle, std::chrono::seconds(120)));
  }

  // A failed statement ends only this helper, as ASSERT_TRUE returns from the function it stands
  // in. The message and the SQL are printed to identify the statement.
  void exec(const std::string& sql) {
    auto done = app.state().db->acquire().value()->exec(sql);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }
  // A failed query is reported and then gives an empty list. A check that expects no rows
  // therefore cannot hide the failure.
  std::vector<db::Row> rows(const std::string& sql) {
    auto r = db::pool_query(*app.state().db, sql);
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(std::vector<db::Row>{});
  }

  // Runs a command, noting any refusal other than the expected ones.
  void call(std::string_view name, const Json& args, bool stale_refresh_allowed = false) {
    auto answer = app.invoke(name, args);
    if (answer) return;
    // Only the foreground refresh worker passes this allowance, and even there any other error is
    // recorded.
    if (stale_refresh_allowed && answer.error() == kStaleRefresh) return;
    // Taken only after a refusal, so successful commands are not made to wait for each other here.
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::string(name) + ": " + answer.error().message);
  }

  // The round is used twice: its parity picks the title hint and its number becomes the request
  // sequence. Round 3 asks with "Dark Side" and sequence 3. The hint is pasted into the JSON text
  // as it is, so it must not contain quotes or backslashes.
  Json score_args(int round) {
    // Two kinds of request alternate, so cohorts are created, kept and retired.
    const std::string hint = round % 2 ? "Dark Side" : "The Dark Side Of The Moon";
    return Json::parse(R"({"listingId":"L-stress","listingTitleHint":")" + hint + R"(","candidates":[
        {"id":"discogs:release:1","source":"discogs","fieldValues":{"title":"The Dark Side Of The Moon",
          "artist":"Pink Floyd","format":"Vinyl"}},
        {"id":"ebay:i1","source":"ebay","fieldValues":{"title":"Pink Floyd Dark Side Of The Moon Vinyl LP",
          "artist":"Pink Floyd"}}],
      "scorePersistence":{"requestSequence":)" +
                       std::to_string(round) + R"(,"requestAuthority":"explicit",
        "candidatePersistKeys":{"discogs:release:1":["discogs:release:1"]}}})");
  }

  testing::TempApp app;
  // Guards the list while the workers run. The test reads the list without it, after all workers
  // have been joined.
  std::mutex failures_mutex;
  std::vector<std::string> failures;
};

TEST_F(ScoreStress, RefreshesSelectionsScoringAndClearsOnOneListing) {
  // The workers share this by reference and only read it. It is declared before the futures and so
  // outlives them.
  const Json listing_arg{{"listingId", kListing}};
  std::vector<std::future<void>> workers;
  workers.push_back(std::async(std::launch::async, [&] {
    // Six rounds flip the boolean argument evenly, three calls with each value.
    for (int i = 0; i < kRounds; ++i) {
      sources::pipeline::schedule_listing_provenance_refresh(app.app(), app.state(), ListingId::read(kListing).value(), i % 2 == 0,
                                                           {services::ListingChangeDomain::Provenance});
    }
  }));
  workers.push_back(std::async(std::launch::async, [&] {
    // The other workers keep changing what this refresh reads, so it alone may be refused for
    // stale inputs.
    for (int i = 0; i < kRounds; ++i) call("refresh_listing_field_provenance", listing_arg, true);
  }));
  workers.push_back(std::async(std::launch::async, [&] {
    // Round 0 repeats the selection that is already stored and round 1 moves to release:2, so both
    // unchanged and changed choices are written.
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = i % 2 ? "release:2" : "release:1";
      call("set_source_result_selections_use_origin",
           Json{{"listingId", kListing},
                {"selections", {{{"sourceId", "discogs"}, {"resultId", id}, {"useOrigin", "manual"}}}}});
    }
  }));
  workers.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) call("score_resolver_panel_candidates", score_args(i));
  }));
  workers.push_back(std::async(std::launch::async, [&] {
    // Even rounds clear without retaining calculation snapshots and odd rounds retain them, so
    // both ways of clearing meet the scoring worker.
    for (int i = 0; i < kRounds; ++i) {
      call("clear_resolver_panel_score_snapshots",
           Json{{"listingId", kListing}, {"retainCalculationSnapshots", i % 2 == 1}});
    }
  }));
  // Waits for each worker and rethrows an exception that left it. A deadlock between the commands
  // would show as a hang here.
  for (auto& worker : workers) worker.get();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);

  // At most one cohort holds the listing's authority, and no more are kept than allowed.
  const auto active = rows(
      "SELECT DISTINCT request_signature FROM resolver_panel_score_snapshots "
      "WHERE listing_id = 'L-stress' AND score_authority_active = 1");
  // None is as valid as one, because a clear may have been the last thing to run.
  EXPECT_LE(active.size(), 1u);
  EXPECT_LE(rows("SELECT 1 FROM resolver_panel_score_cohorts WHERE listing_id = 'L-stress'").size(), 8u);
  // Searches for scores whose listing and signature have no cohort row, which would be left behind
  // if a cohort were retired without its scores.
  EXPECT_TRUE(rows("SELECT 1 FROM resolver_panel_score_snapshots s WHERE listing_id = 'L-stress' AND NOT EXISTS "
                   "(SELECT 1 FROM resolver_panel_score_cohorts c WHERE c.listing_id = s.listing_id "
                   "AND c.request_signature = s.request_signature)")
                  .empty())
      << "every stored score belongs to a kept cohort";
  for (const auto& row : rows("SELECT authority_json FROM listing_source_selection_authority")) {
    // With exceptions turned off, malformed text gives a discarded value, so a half-written row
    // fails this check instead of throwing.
    EXPECT_FALSE(Json::parse(row.get_text(0), nullptr, false).is_discarded());
  }

  // Once things are quiet, one more scoring is the listing's cohort and a refresh commits.
  auto last = app.invoke("score_resolver_panel_candidates", score_args(kRounds));
  ASSERT_TRUE(last) << last.error();
  auto members = app.invoke("list_resolver_panel_score_cohort_members", listing_arg);
  ASSERT_TRUE(members) << members.error();
  ASSERT_FALSE((*last)["entries"].empty()) << last->dump();
  ASSERT_FALSE(members->empty());
  // The last request used sequence 6, above the workers' 0 to 5, and its revision must be the
  // signature that the listing's cohort now reports.
  EXPECT_EQ((*members)[0]["requestSignature"], (*last)["scoreRevision"]);
  // Called directly and not through call(), so a refusal for stale inputs is a failure too.
  auto refreshed = app.invoke("refresh_listing_field_provenance", listing_arg);
  ASSERT_TRUE(refreshed) << refreshed.error();
  const auto stored = rows("SELECT field_provenance_json FROM listings WHERE id = 'L-stress'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(Json::parse(stored[0].get_text(0), nullptr, false).is_discarded());
}

}  // namespace
}  // namespace kerbonix
