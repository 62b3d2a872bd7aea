/*
 * Checks when asking for a listing's active job reuses a stored row and when it creates a new one.
 * A finished job leads to a new row, a running one is updated in place, and of two running ones
 * the newer is taken. The tests move the clock between steps so that time stamps tell the calls
 * apart.
 */
#include <gtest/gtest.h>

#include "jobs/job_fixture.hpp"
#include "jobs/job_store.hpp"

namespace kerbonix::listings {
namespace {

using EnsureListingJob = kerbonix::testing::JobStoreTest;

// Asks for the publish job of L1 with everything but the stage fixed, so progress 30 and no error
// mark a row that this call wrote.
Result<std::string> ensure_publish(db::Pool& pool, platform::AppHandle& app, std::string stage) {
  return jobs::ensure_active_listing_job(
      pool, app, "L1", "publish",
      jobs::JobUpdate{.status = "running", .stage = std::move(stage), .progress = 30, .error = std::nullopt});
}

TEST_F(EnsureListingJob, FinishedJobIsNeverReused) {
  auto done = jobs::create_job(pool(), handle(), "publish", "listing", "L1", "done", "done", 100, std::nullopt);
  ASSERT_TRUE(done);
  advance();
  auto id = ensure_publish(pool(), handle(), "validating");
  ASSERT_TRUE(id) << id.error();
  EXPECT_NE(*id, done->id);
  auto row = stored(*id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->job_type, "publish");
  EXPECT_EQ(row->entity_type, "listing");
  EXPECT_EQ(row->entity_id, "L1");
  EXPECT_EQ(row->stage, "validating");
  EXPECT_EQ(row->progress, 30);
  EXPECT_EQ(row->created_at, clock.text());
  EXPECT_EQ(stored(done->id)->stage, "done");
  auto events = progress_events();
  // One event comes from create_job and one from the ensure call, whose payload must match the row
  // as stored.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload.dump(), payload_of(*row));
}

TEST_F(EnsureListingJob, RunningJobIsReusedAndBroughtUpToDate) {
  // Starts with an error text so that the update's nullopt can be seen to clear it.
  auto running = jobs::create_job(pool(), handle(), "publish", "listing", "L1", "running", "validating", 10, "old");
  ASSERT_TRUE(running);
  advance();
  auto id = ensure_publish(pool(), handle(), "uploading");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, running->id);
  EXPECT_EQ(job_count(), 1u);
  auto row = stored(*id);
  EXPECT_EQ(row->stage, "uploading");
  EXPECT_EQ(row->progress, 30);
  EXPECT_EQ(row->error, std::nullopt);
  EXPECT_EQ(row->updated_at, clock.text());
  EXPECT_EQ(row->created_at, running->created_at);
  auto events = progress_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload.dump(), payload_of(*row));
}

TEST_F(EnsureListingJob, OfTwoRunningJobsTheNewerIsReused) {
  auto older = jobs::create_job(pool(), handle(), "publish", "listing", "L1", "running", "a", 10, std::nullopt);
  advance();
  auto newer = jobs::create_job(pool(), handle(), "publish", "listing", "L1", "running", "b", 10, std::nullopt);
  ASSERT_TRUE(older && newer);
  advance();
  auto id = ensure_publish(pool(), handle(), "publishing");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, newer->id);
  EXPECT_EQ(stored(newer->id)->stage, "publishing");
  EXPECT_EQ(stored(older->id)->stage, "a");
}

}  // namespace
}  // namespace kerbonix::listings
