/*
 * Pins the JSON text of the events sent to the front end, and the parsing of an error code out of
 * SQLite messages. Emit functions write into a recording app handle, and the tests compare
 * recorded names and dumped payloads with literal text, so a renamed key, a changed key order or a
 * dropped null shows up as a failure. The last test takes a real error from an in-memory database
 * to tie the parser to the messages the db layer writes.
 */
#include <gtest/gtest.h>

#include "services/events.hpp"
#include "db/sqlite.hpp"
#include "jobs/job.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::services {
namespace {

using kerbonix::testing::RecordingAppHandle;

TEST(EventPayloads, KeysInDeclaredOrderWithNullsForAbsentValues) {
  RecordingAppHandle app;
  ASSERT_TRUE(emit_listings_changed(app));
  ASSERT_TRUE(emit_listing_domains_changed(app, "L-1", {ListingChangeDomain::Provenance, ListingChangeDomain::Decisions}));
  ASSERT_TRUE(emit_listing_domains_changed(
      app, "L-2",
      {ListingChangeDomain::Listing, ListingChangeDomain::Resolution, ListingChangeDomain::Photos}));
  ASSERT_TRUE(emit_settings_changed(app));
  ASSERT_TRUE(emit_resolution_settings_changed(app));
  ASSERT_TRUE(emit_photo_import_progress(
      app, PhotoImportProgressPayload{"job-1", "listing", "L-1", "running", 3, 10, std::nullopt, "L-1", std::nullopt}));
  ASSERT_TRUE(emit_photo_import_debug(app, PhotoImportDebugPayload{"decode", "start", "file a.jpg"}));
  // The revision is 2^53 + 1, which a double cannot hold: passed through one it would come out as
  // 9007199254740992.
  ASSERT_TRUE(emit_source_results_changed(app, "L-1", "discogs", 9007199254740993LL));

  // Listed in the order of the emit calls above, since events are matched by position.
  struct Expected {
    const char* name;
    const char* payload;
  } expected[] = {
      {"listings:changed", "null"},
      {"listings:changed", R"({"listing_id":"L-1","domains":["provenance","decisions"]})"},
      {"listings:changed", R"({"listing_id":"L-2","domains":["listing","resolution","photos"]})"},
      {"settings:changed", R"({"affects_resolution":false})"},
      {"settings:changed", R"({"affects_resolution":true})"},
      {"photo_import:progress",
       R"({"job_id":"job-1","entity_type":"listing","entity_id":"L-1","status":"running","completed":3,"total":10,)"
       R"("batch_id":null,"listing_id":"L-1","folder_id":null})"},
      {"photo_import:debug", R"({"scope":"decode","event":"start","message":"file a.jpg"})"},
      {"source-results:changed",
       R"({"listing_id":"L-1","source_id":"discogs","projection_revision":9007199254740993})"},
  };
  auto events = app.events();
  // Stops here on a different count, because the loop indexes expected by the number of events.
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, expected[i].name) << i;
    EXPECT_EQ(events[i].payload.dump(), expected[i].payload) << i;
  }
}

TEST(EventPayloads, JobProgressCarriesTheRowWithoutItsOtherTimestamps) {
  RecordingAppHandle app;
  jobs::Job running{.id = "job-7",
                        .job_type = "publish",
                        .entity_type = "listing",
                        .entity_id = "L-3",
                        .status = "running",
                        .stage = "publishing",
                        .progress = 40,
                        .error = std::nullopt,
                        .created_at = "2026-01-02T03:00:00+00:00",
                        .started_at = "2026-01-02T03:00:01+00:00",
                        .updated_at = "2026-01-02T03:04:05+00:00",
                        .finished_at = std::nullopt};
  // Differs from the running job just in the fields a failure sets, so both absent and present
  // optional values are covered.
  jobs::Job failed = running;
  failed.status = "failed";
  failed.error = "eBay said no";
  failed.finished_at = "2026-01-02T03:05:00+00:00";
  ASSERT_TRUE(emit_job_progress(app, to_job_progress_payload(running)));
  ASSERT_TRUE(emit_job_progress(app, to_job_progress_payload(failed)));
  auto events = app.events_named("job:progress");
  ASSERT_EQ(events.size(), 2u);
  // The row's created_at and started_at are left out, while updated_at and finished_at are kept.
  EXPECT_EQ(events[0].payload.dump(),
            R"({"job_id":"job-7","job_type":"publish","entity_type":"listing","entity_id":"L-3","status":"running",)"
            R"("stage":"publishing","progress":40,"error":null,"updated_at":"2026-01-02T03:04:05+00:00",)"
            R"("finished_at":null})");
  EXPECT_EQ(events[1].payload["error"], "eBay said no");
  EXPECT_EQ(events[1].payload["finished_at"], "2026-01-02T03:05:00+00:00");
}

TEST(EventPayloads, EmitFailureIsTheShellsMessage) {
  RecordingAppHandle app;
  app.fail_emits("The window is gone.");
  auto r = emit_settings_changed(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The window is gone.");
}

// The marker is "code:" in lower case, and blanks after it are skipped, the no-break space
// included. The digits must follow at once: "12abc" gives 12, "-5" gives nothing. The first marker
// alone is tried, so "code: x, then code: 5" gives nothing although a number comes later.
TEST(ExtractSqliteErrorCode, DigitsAfterTheFirstCodeMarker) {
  struct Case {
    const char* message;
    std::optional<std::string> code;
  } cases[] = {
      {"error returned from database: (code: 517) database is locked", "517"},
      {"(code:5) busy", "5"},
      {"code:\t \n 12abc", "12"},
      {"code: abc 5", std::nullopt},
      {"code: -5", std::nullopt},
      {"code:", std::nullopt},
      {"no code here", std::nullopt},
      {"Code: 5", std::nullopt},
      {"code: x, then code: 5", std::nullopt},
      {"code: \u00a05", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_sqlite_error_code(c.message), c.code) << c.message;
}

TEST(ExtractSqliteErrorCode, ReadsTheSqlLayersOwnMessages) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto r = conn->exec("SELECT * FROM missing_table");
  ASSERT_FALSE(r);
  // Fails if the db layer words its messages so that the parser no longer finds the code, or finds
  // a different number.
  EXPECT_EQ(extract_sqlite_error_code(r.error().message), std::to_string(r.error().code));
}

}  // namespace
}  // namespace kerbonix::services
