// The jobs view's commands, called as the front end calls them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "jobs/cancel_registry.hpp"
#include "jobs/job_fixture.hpp"

namespace kerbonix::jobs {
namespace {

using kerbonix::testing::JobStoreTest;

// Puts rows into the jobs table by plain SQL instead of through the job store, so a test can
// choose any status and time stamp, and the set-up records no progress event.
class JobCommands : public JobStoreTest {
 protected:
  // The defaults make a running job of listing L1, so a test names only what matters to it.
  // Designated initializers must follow the order of declaration, so moving a member can break the
  // calls below.
  struct Row {
    std::string id;
    std::string job_type = "kerboai";
    std::string entity_type = "listing";
    std::string entity_id = "L1";
    std::string status = "running";
    std::string updated_at;
    std::int64_t progress = 10;
    std::optional<std::string> error;
    std::optional<std::string> finished_at;
  };

  // One time stamp, ?8, fills created_at, started_at and updated_at. The stage is fixed to
  // 'working', which later checks use to tell an untouched row from a canceled one. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void insert(const Row& r) {
    auto done = db::pool_execute(
        pool(),
        "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, error, created_at, "
        "started_at, updated_at, finished_at) VALUES (?1, ?2, ?3, ?4, ?5, 'working', ?6, ?7, ?8, ?8, ?8, ?9)",
        r.id, r.job_type, r.entity_type, r.entity_id, r.status, r.progress, r.error, r.updated_at, r.finished_at);
    ASSERT_TRUE(done) << done.error().message;
  }

  // The ids of an answer, in answer order.
  static std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& job : answer) out.push_back(job.at("id").get<std::string>());
    return out;
  }

  // ASSERT needs a void function, so a failure is noted with EXPECT and answered with "<failed>",
  // which can't pass for the empty list that one case expects.
  std::vector<std::string> listed(const Json& args) {
    auto answer = app.invoke("list_jobs", args);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
    return answer ? ids(*answer) : std::vector<std::string>{"<failed>"};
  }
};

using Ids = std::vector<std::string>;

TEST_F(JobCommands, ListJobsFiltersByExactStatusOrByActivityNewestFirst) {
  // The stamps are out of step with the order of insertion, so rows answered as inserted would not
  // pass for newest first.
  insert({.id = "staged", .status = "staged", .updated_at = "2026-03-01T00:00:01+00:00"});
  insert({.id = "queued", .status = "queued", .updated_at = "2026-03-01T00:00:05+00:00"});
  insert({.id = "running", .status = "running", .updated_at = "2026-03-01T00:00:03+00:00"});
  insert({.id = "done", .status = "done", .updated_at = "2026-03-01T00:00:04+00:00"});
  insert({.id = "error", .status = "error", .updated_at = "2026-03-01T00:00:02+00:00", .error = "broke"});
  insert({.id = "odd", .status = "In_Progress", .updated_at = "2026-03-01T00:00:00+00:00"});

  struct Case {
    Json args;
    Ids expected;
  };
  // The lower-case word in_progress stands for the active states queued, running and staged. Other
  // text is matched exactly: IN_PROGRESS finds nothing, while In_Progress finds the row that holds
  // it. A null argument counts as absent, and limits below one are raised to one, so 0 and -3 both
  // give one row.
  const Case cases[] = {
      {Json::object(), {"queued", "done", "running", "error", "staged", "odd"}},
      {Json{{"status", nullptr}, {"limit", nullptr}}, {"queued", "done", "running", "error", "staged", "odd"}},
      {Json{{"status", "in_progress"}}, {"queued", "running", "staged"}},
      {Json{{"status", "IN_PROGRESS"}}, {}},
      {Json{{"status", "In_Progress"}}, {"odd"}},
      {Json{{"status", "error"}}, {"error"}},
      {Json{{"limit", 2}}, {"queued", "done"}},
      {Json{{"limit", 1}}, {"queued"}},
      {Json{{"limit", 0}}, {"queued"}},
      {Json{{"limit", -3}}, {"queued"}},
      {Json{{"status", "in_progress"}, {"limit", 0}}, {"queued"}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.args), c.expected) << c.args.dump();
}

TEST_F(JobCommands, ListJobsAnswersTheStoredRowsAndDefaultsTo200) {
  insert({.id = "a",
          .status = "error",
          .updated_at = "2026-03-01T00:00:00+00:00",
          .error = "Upload failed.",
          .finished_at = "2026-03-01T00:00:00+00:00"});
  auto answer = app.invoke("list_jobs", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  auto row = stored("a");
  ASSERT_TRUE(row);
  EXPECT_EQ((*answer)[0].dump(), text(*row));
  // The literal text fixes the member names and their order; the comparison above would still pass
  // if both of its sides changed together.
  EXPECT_EQ((*answer)[0].dump(),
            R"({"id":"a","job_type":"kerboai","entity_type":"listing","entity_id":"L1","status":"error",)"
            R"("stage":"working","progress":10,"error":"Upload failed.","created_at":"2026-03-01T00:00:00+00:00",)"
            R"("started_at":"2026-03-01T00:00:00+00:00","updated_at":"2026-03-01T00:00:00+00:00",)"
            R"("finished_at":"2026-03-01T00:00:00+00:00"})");

  // Counts i from 1 to 205, which with row "a" makes 206 rows: more than the default of 200, so
  // that cut shows, and fewer than 500, so an explicit larger limit returns them all.
  auto many = db::pool_execute(pool(),
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
                               "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, created_at, "
                               "updated_at) SELECT 'bulk' || i, 'kerboai', 'listing', 'L2', 'done', 'done', "
                               "'2026-03-02T00:00:00+00:00', '2026-03-02T00:00:00+00:00' FROM n");
  ASSERT_TRUE(many) << many.error().message;
  EXPECT_EQ(listed(Json::object()).size(), 200u);
  EXPECT_EQ(listed(Json{{"limit", 500}}).size(), 206u);

  // A limit of the wrong type is an error, not a fall back to the default.
  auto wrong = app.invoke("list_jobs", Json{{"limit", "ten"}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with("invalid args `limit` for command `list_jobs`")) << wrong.error();
}

TEST_F(JobCommands, ListingsSeeOnlyTheirOwnJobsAndIdleFinishedImportsShowAsDone) {
  insert({.id = "mine", .entity_id = "L1", .updated_at = "2026-03-01T00:00:01+00:00"});
  insert({.id = "other", .entity_id = "L2", .updated_at = "2026-03-01T00:00:02+00:00"});
  // Shares the id L1 but has the entity type photos, so the listing's answer must leave it out.
  insert({.id = "library",
          .job_type = "photo_import",
          .entity_type = "photos",
          .entity_id = "L1",
          .updated_at = "2026-03-01T00:00:03+00:00"});
  // A photo import that reported 100% long ago and one that reports it now.
  insert({.id = "idle-import",
          .job_type = "photo_import",
          .entity_id = "L1",
          .updated_at = "2020-01-01T00:00:00+00:00",
          .progress = 100});
  // With its stamp in 2099 this import can't count as idle, so it must stay running: reaching 100%
  // is not enough to close it.
  insert({.id = "fresh-import",
          .job_type = "photo_import",
          .entity_id = "L1",
          .updated_at = "2099-01-01T00:00:00+00:00",
          .progress = 100});

  auto answer = app.invoke("list_jobs_for_listing", Json{{"listingId", "L1"}});
  ASSERT_TRUE(answer) << answer.error();
  // With its 2020 stamp the idle import would come last. It stands ahead of "mine" because closing
  // it moved the stamp forward before the rows were read and sorted.
  EXPECT_EQ(ids(*answer), (Ids{"fresh-import", "idle-import", "mine"}));
  // The idle import was closed before the read; its new time stamp is now.
  const Json& idle = (*answer)[1];
  EXPECT_EQ(idle["status"], "done");
  // Closing an idle import changes its status but not its stage.
  EXPECT_EQ(idle["stage"], "working");
  EXPECT_FALSE(idle["finished_at"].is_null());
  EXPECT_EQ((*answer)[0]["status"], "running");

  auto limited = app.invoke("list_jobs_for_listing", Json{{"listingId", "L1"}, {"limit", -1}});
  ASSERT_TRUE(limited) << limited.error();
  EXPECT_EQ(ids(*limited), (Ids{"fresh-import"}));

  auto none = app.invoke("list_jobs_for_listing", Json{{"listingId", "L9"}});
  ASSERT_TRUE(none) << none.error();
  // A listing without jobs gets an empty array, not null or an error.
  EXPECT_EQ(*none, Json::array());

  auto missing = app.invoke("list_jobs_for_listing", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `listingId` for command `list_jobs_for_listing`: command list_jobs_for_listing missing "
            "required key listingId");
}

TEST_F(JobCommands, CancelSetsTheFlagAndEndsOnlyAnActiveRow) {
  // The registered member says whether a cancel flag exists beforehand, since the command must end
  // the row without one too. finished_now is true when this cancel ends the row, and picks the
  // stamp expected below.
  struct Case {
    Row row;
    bool registered;
    std::string status;
    std::optional<std::string> error;
    bool finished_now;
  };
  const std::string before = "2026-03-01T00:00:00+00:00";
  // Active rows become canceled and get the standard error text only if they had none: queued-err
  // keeps "Earlier failure.". Rows already done or failed keep their status, error and stamps.
  const Case cases[] = {
      {{.id = "run", .status = "running", .updated_at = before}, true, "canceled", "Canceled by user", true},
      {{.id = "staged-publish", .job_type = "publish", .status = "staged", .updated_at = before},
       false,
       "canceled",
       "Canceled by user",
       true},
      {{.id = "queued-err", .status = "queued", .updated_at = before, .error = "Earlier failure."},
       true,
       "canceled",
       "Earlier failure.",
       true},
      {{.id = "done", .status = "done", .updated_at = before, .finished_at = before}, true, "done", std::nullopt,
       false},
      {{.id = "failed", .status = "error", .updated_at = before, .error = "Broke.", .finished_at = before},
       false,
       "error",
       "Broke.",
       false},
  };
  for (const Case& c : cases) {
    insert(c.row);
    CancelFlag flag = c.registered ? register_job_cancel_flag(*app.state().job_cancel_flags, c.row.id) : nullptr;
    // The cases share one table and one event record, so the events are counted afresh for each.
    const std::size_t events_before = progress_events().size();

    auto answer = app.invoke("cancel_job", Json{{"jobId", c.row.id}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());

    // The flag is set first, whatever the row's state.
    if (flag) { EXPECT_TRUE(is_canceled(flag)) << c.row.id; }
    auto row = stored(c.row.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, c.status) << c.row.id;
    EXPECT_EQ(row->stage, c.status == "canceled" ? "canceled" : "working") << c.row.id;
    EXPECT_EQ(row->error, c.error) << c.row.id;
    EXPECT_EQ(row->updated_at, c.finished_now ? clock.text() : before) << c.row.id;
    EXPECT_EQ(row->finished_at, c.finished_now ? clock.text() : before) << c.row.id;
    auto events = progress_events();
    // A finished row is announced too, with its contents unchanged, so exactly one event follows
    // whether or not the row was altered.
    ASSERT_EQ(events.size(), events_before + 1) << c.row.id;
    EXPECT_EQ(events.back().payload.dump(), payload_of(*row));
  }
}

TEST_F(JobCommands, CancelOfAnUnknownJobChangesAndAnnouncesNothing) {
  insert({.id = "run", .status = "running", .updated_at = "2026-03-01T00:00:00+00:00"});
  // An unknown id is answered with null, as a working cancel is, and not with an error.
  auto answer = app.invoke("cancel_job", Json{{"jobId", "nope"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(stored("run")->status, "running");
}

TEST_F(JobCommands, AFailedAnnouncementFailsTheCancelButTheRowAndFlagStayCanceled) {
  insert({.id = "run", .status = "running", .updated_at = "2026-03-01T00:00:00+00:00"});
  CancelFlag flag = register_job_cancel_flag(*app.state().job_cancel_flags, "run");
  app.app().fail_emits("window closed");
  auto answer = app.invoke("cancel_job", Json{{"jobId", "run"}});
  app.app().fail_emits(std::nullopt);
  ASSERT_FALSE(answer);
  // The text of the failed emit becomes the command's error although the row is already canceled,
  // so a caller can't take this error to mean that the job goes on.
  EXPECT_EQ(answer.error(), "window closed");
  EXPECT_TRUE(is_canceled(flag));
  EXPECT_EQ(stored("run")->status, "canceled");
}

}  // namespace
}  // namespace kerbonix::jobs
