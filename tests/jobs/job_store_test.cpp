/*
 * Checks how job rows are created, updated, found, reused and closed, by comparing what a call
 * answers, the row read back from the database, and the progress events recorded. The suite names
 * are all aliases of one fixture, which supplies the pool, the handle, the recorded events and a
 * clock the tests step with advance(). Stepping the clock between writes shows which write set a
 * time stamp. The cases build on two paths: a new row takes its start and end times from its
 * status, while an update to an existing row takes them from flags.
 */
#include <gtest/gtest.h>

#include <regex>

#include "jobs/job_fixture.hpp"
#include "jobs/job_store.hpp"

namespace kerbonix::jobs {
namespace {

using kerbonix::testing::JobStoreTest;

// The error text and both mark flags stay at their defaults, so writing this update clears a
// stored error and dates nothing unless the caller sets a flag first.
JobUpdate running_update(std::string stage, std::int64_t progress) {
  return JobUpdate{.status = "running", .stage = std::move(stage), .progress = progress};
}

using CreateJob = JobStoreTest;

TEST_F(CreateJob, StoresTheRowItAnswersAndAnnouncesIt) {
  auto job = create_job(pool(), handle(), "kerboai", "listing", "L1", "running", "preparing", 5, std::nullopt);
  ASSERT_TRUE(job) << job.error();
  // regex_match has to cover the whole id: a lower-case version 4 UUID, whose third group starts
  // with 4 and whose fourth starts with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(job->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << job->id;
  auto row = stored(job->id);
  ASSERT_TRUE(row);
  // The answer has to agree with the row as stored, not merely echo the arguments.
  EXPECT_EQ(text(*row), text(*job));
  EXPECT_EQ(row->created_at, clock.text());
  EXPECT_EQ(row->updated_at, clock.text());

  auto events = progress_events();
  ASSERT_EQ(events.size(), 1u);
  // The expected payload is built from the row read back, so an event that disagreed with the
  // database would fail here.
  EXPECT_EQ(events[0].payload.dump(), payload_of(*row));
  EXPECT_EQ(events[0].payload["job_id"], job->id);

  // Identical arguments still give a second row. Reusing an active job is left to
  // ensure_active_listing_job.
  auto second = create_job(pool(), handle(), "kerboai", "listing", "L1", "running", "preparing", 5, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, job->id);
}

// On creation the status alone picks the time stamps: running sets started_at, done and error set
// finished_at, and canceled, staged and queued set neither. A job created as done therefore has an
// end but no start. Progress is held to 0 through 100, so -5 is stored as 0 and 250 as 100, while
// 42 stays as it is.
TEST_F(CreateJob, StatusDecidesTheTimeStampsAndProgressIsClamped) {
  struct Case {
    const char* status;
    std::int64_t progress;
    std::int64_t stored_progress;
    bool started;
    bool finished;
  };
  const Case cases[] = {
      {"running", -5, 0, true, false},  {"error", 250, 100, false, true}, {"done", 100, 100, false, true},
      {"canceled", 1, 1, false, false}, {"staged", 0, 0, false, false},   {"queued", 42, 42, false, false},
  };
  for (const Case& c : cases) {
    auto job = create_job(pool(), handle(), "publish", "listing", "L1", c.status, "s", c.progress, "why");
    ASSERT_TRUE(job) << job.error();
    auto row = stored(job->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->progress, c.stored_progress) << c.status;
    EXPECT_EQ(row->started_at.has_value(), c.started) << c.status;
    EXPECT_EQ(row->finished_at.has_value(), c.finished) << c.status;
    // The presence checks above don't stop the test when they fail, so each time stamp is tested
    // again before it is dereferenced.
    if (row->started_at) {
      EXPECT_EQ(*row->started_at, clock.text());
    }
    if (row->finished_at) {
      EXPECT_EQ(*row->finished_at, clock.text());
    }
    // The error text is stored whatever the status, even for a running job.
    EXPECT_EQ(row->error, "why");
  }
}

// The row is committed before the event goes out, so a failed emit reports an error for a job that
// exists. A caller that simply repeated the call would add another row, because create_job doesn't
// look for an existing one.
TEST_F(CreateJob, FailedEmitFailsTheCallAfterTheRowIsCommitted) {
  app.app().fail_emits("window closed");
  auto job = create_job(pool(), handle(), "end", "listing", "L1", "running", "ending", 0, std::nullopt);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), "window closed");
  EXPECT_EQ(job_count(), 1u);
}

using UpdateJob = JobStoreTest;

// Five writes at different clock readings: the creation, two updates flagged as started and two
// flagged as finished. The first flagged write fills its time stamp and the second leaves it
// alone, while updated_at follows the last write.
TEST_F(UpdateJob, FlagsFillTimeStampsOnceWhileUpdatedAtMoves) {
  auto job = create_job(pool(), handle(), "publish", "listing", "L1", "staged", "staged", 0, std::nullopt);
  ASSERT_TRUE(job);
  advance();
  // Taken just before the first started update. The second one runs a clock step later, so
  // refilling started_at would give a different text.
  const std::string started = clock.text();
  auto update = running_update("validating", 10);
  update.mark_started = true;
  ASSERT_TRUE(update_job(pool(), handle(), job->id, update));
  advance();
  update.mark_started = true;
  ASSERT_TRUE(update_job(pool(), handle(), job->id, update));

  advance();
  const std::string finished = clock.text();
  JobUpdate done{.status = "done", .stage = "done", .progress = 100, .error = {}, .mark_finished = true};
  ASSERT_TRUE(update_job(pool(), handle(), job->id, done));
  advance();
  // update_job doesn't refuse a job that has already ended: the repeated close still moves
  // updated_at and emits an event.
  auto last = update_job(pool(), handle(), job->id, done);
  ASSERT_TRUE(last) << last.error();

  auto row = stored(job->id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->started_at, started);
  EXPECT_EQ(row->finished_at, finished);
  EXPECT_EQ(row->updated_at, clock.text());
  EXPECT_EQ(text(*last), text(*row));
  // One event per write, each carrying the row as it then stood.
  auto events = progress_events();
  // One creation and four updates make five.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back().payload.dump(), payload_of(*row));
}

// In contrast to creation, an update to "error" leaves finished_at empty. Code that ends a job
// through update_job has to set mark_finished itself.
TEST_F(UpdateJob, WithoutFlagsLeavesTimeStampsAloneAndStatusDoesNotSetThem) {
  auto job = create_job(pool(), handle(), "revise", "listing", "L1", "staged", "s", 0, std::nullopt);
  ASSERT_TRUE(job);
  advance();
  ASSERT_TRUE(update_job(pool(), handle(), job->id, JobUpdate{.status = "error", .stage = "update_error", .progress = 100}));
  auto row = stored(job->id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_FALSE(row->started_at);
  EXPECT_FALSE(row->finished_at);
  EXPECT_EQ(row->updated_at, clock.text());
}

// An update replaces the error instead of merging it: running_update carries none, so "first
// failure" is gone after the first write. The returned job shows the clamped progress, not the
// requested -5 or 250.
TEST_F(UpdateJob, OverwritesTheErrorAndClampsProgress) {
  auto job = create_job(pool(), handle(), "kerboai", "listing", "L1", "running", "s", 0, "first failure");
  ASSERT_TRUE(job);
  auto low = update_job(pool(), handle(), job->id, running_update("a", -5));
  ASSERT_TRUE(low);
  EXPECT_EQ(low->progress, 0);
  EXPECT_EQ(low->error, std::nullopt);
  auto high = update_job(pool(), handle(), job->id, running_update("b", 250));
  ASSERT_TRUE(high);
  EXPECT_EQ(high->progress, 100);
  EXPECT_EQ(stored(job->id)->progress, 100);
}

// An unknown id is an error here, whereas update_job_if_active treats it as nothing to do. The row
// count shows that the update doesn't insert a row in its place.
TEST_F(UpdateJob, MissingRowFailsAndEmitsNothing) {
  auto job = update_job(pool(), handle(), "no-such-job", running_update("a", 1));
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), kJobRowMissingMessage);
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(job_count(), 0u);
}

using UpdateJobIfActive = JobStoreTest;

// The close a job's guard writes when its operation failed.
JobUpdate error_close() {
  // mark_finished is needed because the "error" status by itself doesn't date the end of the job
  // in an update.
  return JobUpdate{.status = "error", .stage = "error", .progress = 40, .error = "Import failed.",
                   .mark_finished = true};
}

// Staged, queued and running count as active; done, error and canceled count as ended, and an
// ended row is left exactly as it was.
TEST_F(UpdateJobIfActive, WritesAndAnnouncesOnlyWhileTheRowIsActive) {
  struct Case {
    const char* status;
    bool written;
  };
  for (const Case c : {Case{"staged", true}, Case{"queued", true}, Case{"running", true}, Case{"done", false},
                       Case{"error", false}, Case{"canceled", false}}) {
    SCOPED_TRACE(c.status);
    // Ended rows start with an error text that differs from the one in error_close(), so an
    // overwrite would be visible.
    auto job = create_job(pool(), handle(), "photo_import", "listing", "L1", c.status, c.status, 10,
                          c.written ? std::nullopt : std::optional<std::string>("Canceled by user"));
    ASSERT_TRUE(job) << job.error();
    // The snapshot is taken before the clock steps, so even a write that changed nothing but
    // updated_at would show in the comparison.
    const Job before = *stored(job->id);
    const auto events_before = progress_events().size();
    advance();

    // The answer has two layers: the outer one says whether the call worked, the inner one holds
    // the job only if the row was written.
    auto answer = update_job_if_active(pool(), handle(), job->id, error_close());
    ASSERT_TRUE(answer) << answer.error();
    const Job after = *stored(job->id);
    if (c.written) {
      ASSERT_TRUE(answer->has_value());
      EXPECT_EQ(text(**answer), text(after));
      EXPECT_EQ(after.status, "error");
      EXPECT_EQ(after.error, "Import failed.");
      EXPECT_EQ(after.finished_at, clock.text());
      ASSERT_EQ(progress_events().size(), events_before + 1);
      EXPECT_EQ(progress_events().back().payload.dump(), payload_of(after));
    } else {
      EXPECT_FALSE(answer->has_value());
      EXPECT_EQ(text(after), text(before));
      EXPECT_EQ(progress_events().size(), events_before);
    }
  }
}

// The race a guarded operation has with `cancel_job`: the guard saw the row
// running and decided on "error", then the cancel's row write landed before the
// guard's own. The cancel must keep the row.
TEST_F(UpdateJobIfActive, ACancelWrittenAfterTheCloseWasDecidedWins) {
  auto job = create_job(pool(), handle(), "photo_import", "listing", "L1", "running", "importing_photos", 40,
                        std::nullopt);
  ASSERT_TRUE(job) << job.error();
  ASSERT_TRUE(stored(job->id)->status == "running");  // what the guard read
  // Going through the command leaves the row just as a real cancel does. From here on the
  // "running" read above is stale, so the close must go by the status at the time of its own
  // write.
  auto cancel = app.invoke("cancel_job", Json{{"jobId", job->id}});
  ASSERT_TRUE(cancel) << cancel.error();

  auto answer = update_job_if_active(pool(), handle(), job->id, error_close());
  ASSERT_TRUE(answer) << answer.error();
  // Losing the race is not an error; the empty answer is how the guard learns that its close was
  // not written.
  EXPECT_FALSE(answer->has_value());
  const Job row = *stored(job->id);
  EXPECT_EQ(row.status, "canceled");
  EXPECT_EQ(row.error, "Canceled by user");
}

// A missing row gets the same empty answer as an ended one, so a caller can't tell the two apart
// from the answer alone.
TEST_F(UpdateJobIfActive, AMissingRowAnswersNoneAndInsertsNothing) {
  auto answer = update_job_if_active(pool(), handle(), "no-such-job", error_close());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(job_count(), 0u);
  EXPECT_TRUE(progress_events().empty());
}

using FindLatestJob = JobStoreTest;

// The three rows created after the wanted one each miss on a single point: status, job type or
// listing. Taking the newest row without checking all three would pick one of them, and ignoring
// age could pick the older queued job.
TEST_F(FindLatestJob, UpdatesTheNewestActiveJobAndSkipsFinishedOnes) {
  auto older = create_job(pool(), handle(), "publish", "listing", "L1", "queued", "q", 0, std::nullopt);
  advance();
  auto newer = create_job(pool(), handle(), "publish", "listing", "L1", "staged", "staged", 0, std::nullopt);
  advance();
  auto finished = create_job(pool(), handle(), "publish", "listing", "L1", "done", "done", 100, std::nullopt);
  auto other_type = create_job(pool(), handle(), "revise", "listing", "L1", "running", "r", 0, std::nullopt);
  auto other_listing = create_job(pool(), handle(), "publish", "listing", "L2", "running", "r", 0, std::nullopt);
  ASSERT_TRUE(older && newer && finished && other_type && other_listing);
  advance();

  // Finding also writes: the update is applied to the job that was found, and is announced like
  // any other write.
  auto id = find_latest_job_id(pool(), handle(), "listing", "L1", "publish", running_update("uploading", 50));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, newer->id);
  auto row = stored(newer->id);
  EXPECT_EQ(row->status, "running");
  EXPECT_EQ(row->stage, "uploading");
  EXPECT_EQ(row->updated_at, clock.text());
  EXPECT_EQ(progress_events().back().payload.dump(), payload_of(*row));
  EXPECT_EQ(stored(older->id)->stage, "q");
  EXPECT_EQ(stored(finished->id)->status, "done");
}

// When no job is active the call succeeds with an empty id, and the update passed in is dropped.
TEST_F(FindLatestJob, OnlyEndedJobsGiveNoneAndWriteNothing) {
  for (const char* status : {"done", "error", "canceled"}) {
    ASSERT_TRUE(create_job(pool(), handle(), "promotion", "listing", "L1", status, status, 100, std::nullopt));
  }
  const auto events_before = progress_events().size();
  // Read before the clock steps, so a row touched by the search would no longer match it.
  const std::string created = clock.text();
  advance();
  auto id = find_latest_job_id(pool(), handle(), "listing", "L1", "promotion", running_update("promoting", 20));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, std::nullopt);
  EXPECT_EQ(progress_events().size(), events_before);
  auto rows = db::pool_query(pool(), "SELECT updated_at FROM jobs");
  ASSERT_TRUE(rows);
  for (const auto& r : *rows) EXPECT_EQ(r.get_text(0), created);
}

// A run that continues another run's job must not touch the row before it
// has its own stage to write.
TEST_F(FindLatestJob, FindingAnActiveJobWithoutAnUpdateWritesNothing) {
  auto ended = create_job(pool(), handle(), "kerboai", "listing", "L1", "done", "done", 100, std::nullopt);
  advance();
  auto active = create_job(pool(), handle(), "kerboai", "listing", "L1", "running", "preparing", 0, std::nullopt);
  ASSERT_TRUE(ended && active);
  const auto events_before = progress_events().size();
  advance();
  // Neither a handle nor an update is passed, so a caller can learn the id first and write later.
  auto id = find_active_job_id(pool(), "listing", "L1", "kerboai");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, active->id);
  EXPECT_EQ(stored(active->id)->updated_at, active->updated_at);
  EXPECT_EQ(progress_events().size(), events_before);
  auto none = find_active_job_id(pool(), "listing", "L2", "kerboai");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

using EnsureActiveListingJob = JobStoreTest;

// The first call finds no active job and inserts one; the second finds that staged row and applies
// its update to it. That gives one row but two events, and started_at comes from the second call's
// mark_started.
TEST_F(EnsureActiveListingJob, SecondCallReusesTheRowTheFirstInserted) {
  JobUpdate staged{.status = "staged", .stage = "staged", .progress = 0};
  auto first = ensure_active_listing_job(pool(), handle(), "L1", "publish", staged);
  ASSERT_TRUE(first) << first.error();
  advance();
  JobUpdate take_up{.status = "running", .stage = "validating", .progress = 5, .mark_started = true};
  auto second = ensure_active_listing_job(pool(), handle(), "L1", "publish", take_up);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(job_count(), 1u);
  auto row = stored(*first);
  EXPECT_EQ(row->entity_type, "listing");
  EXPECT_EQ(row->entity_id, "L1");
  EXPECT_EQ(row->started_at, clock.text());
  EXPECT_EQ(progress_events().size(), 2u);
}

// An insert follows the creation rule, so "running" fills started_at although mark_started is
// unset, and mark_finished has no effect. The flags count only when an existing row is updated.
TEST_F(EnsureActiveListingJob, InsertedJobTakesItsTimeStampsFromTheStatusNotTheFlags) {
  JobUpdate promoting{.status = "running", .stage = "promoting", .progress = 20, .mark_finished = true};
  auto id = ensure_active_listing_job(pool(), handle(), "L1", "promotion", promoting);
  ASSERT_TRUE(id);
  auto row = stored(*id);
  EXPECT_EQ(row->started_at, clock.text());
  EXPECT_EQ(row->finished_at, std::nullopt);
}

using CompleteJob = JobStoreTest;

// A photo import is closed when it is running, at progress 100 and not updated for a while. The
// rows that stay open each break one condition: too recent, progress 99, status staged, or another
// job type.
TEST_F(CompleteJob, ClosesOnlyIdleFinishedPhotoImports) {
  // The age test runs on the database's own clock, so rows are dated from the real time.
  const auto real_now = std::chrono::system_clock::now();
  // Sixty seconds counts as idle and one second does not; the limit between them is not pinned
  // here.
  const std::string idle = format_timestamp_rfc3339(real_now - std::chrono::seconds(60));
  const std::string fresh = format_timestamp_rfc3339(real_now - std::chrono::seconds(1));
  struct Case {
    const char* id;
    const char* job_type;
    const char* status;
    const char* stage;
    int progress;
    std::string updated_at;
    bool closed;
    const char* stage_after;
  };
  // Closing turns the stage into "done" if it was importing_photos, empty or only spaces. Any
  // other stage, such as "zip", is kept although the status still becomes done.
  const Case cases[] = {
      {"importing", "photo_import", "running", "importing_photos", 100, idle, true, "done"},
      {"empty-stage", "photo_import", "running", "", 100, idle, true, "done"},
      {"blank-stage", "photo_import", "running", "   ", 100, idle, true, "done"},
      {"other-stage", "photo_import", "running", "zip", 100, idle, true, "zip"},
      {"fresh", "photo_import", "running", "importing_photos", 100, fresh, false, "importing_photos"},
      {"partial", "photo_import", "running", "importing_photos", 99, idle, false, "importing_photos"},
      {"staged", "photo_import", "staged", "importing_photos", 100, idle, false, "importing_photos"},
      {"other-type", "kerboai", "running", "saving", 100, idle, false, "saving"},
  };
  for (const Case& c : cases) {
    // Plain SQL is used because create_job would date the rows from the test clock. Parameter 6
    // fills both created_at and updated_at.
    ASSERT_TRUE(db::pool_execute(pool(),
                                 "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, "
                                 "created_at, updated_at, finished_at) VALUES (?1, ?2, 'photos', 'unassigned', ?3, "
                                 "?4, ?5, ?6, ?6, NULL)",
                                 c.id, c.job_type, c.status, c.stage, c.progress, c.updated_at));
  }
  // The marker is not a date on purpose: it shows that closing fills finished_at only where it is
  // empty.
  ASSERT_TRUE(db::pool_execute(pool(), "UPDATE jobs SET finished_at = 'kept' WHERE id = 'other-stage'"));

  auto done = complete_job(pool());
  ASSERT_TRUE(done) << done.error();
  for (const Case& c : cases) {
    auto row = stored(c.id);
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->stage, c.stage_after) << c.id;
    if (c.closed) {
      EXPECT_EQ(row->status, "done") << c.id;
      // The age is judged on the database's clock, but the time stamps written come from the test
      // clock.
      EXPECT_EQ(row->updated_at, clock.text()) << c.id;
      EXPECT_EQ(row->finished_at, std::string(c.id) == "other-stage" ? "kept" : clock.text()) << c.id;
    } else {
      EXPECT_EQ(row->status, c.status) << c.id;
      EXPECT_EQ(row->updated_at, c.updated_at) << c.id;
      EXPECT_EQ(row->finished_at, std::nullopt) << c.id;
    }
  }
  // The rows were inserted without events, so an empty list means that closing announces nothing.
  EXPECT_TRUE(progress_events().empty());
}

}  // namespace
}  // namespace kerbonix::jobs
