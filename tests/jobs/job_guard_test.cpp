/*
 * Checks the guard that ties a job's row and cancel flag to the length of an operation. Building
 * it registers a flag under the job id; finish takes the operation's outcome, closes the row if it
 * is still open, removes the flag and hands a result back. A guard destroyed without finish does
 * the closing itself. An open row ends canceled if the flag is set, otherwise as an error with the
 * failure's text or, when there is none, a fixed one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "jobs/cancel_registry.hpp"
#include "jobs/job_fixture.hpp"
#include "jobs/job_guard.hpp"
#include "jobs/job_store.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::jobs {
namespace {

using kerbonix::testing::JobStoreTest;

class JobGuardTest : public JobStoreTest {
 protected:
  AppState& state() { return app.state(); }
  JobCancelFlags& registry() { return *state().job_cancel_flags; }

  // Leaves the row running at progress 0, the open state that a guard has to close.
  Job start_job() {
    auto job = create_job(pool(), handle(), "photo_import", "listing", "L1", "running", "importing_photos", 0,
                          std::nullopt);
    EXPECT_TRUE(job) << job.error();
    return *job;
  }

  Result<Job> progress(const std::string& id, std::int64_t percent) {
    return update_job(pool(), handle(), id, {.status = "running", .stage = "importing_photos", .progress = percent});
  }
};

TEST_F(JobGuardTest, RegistersTheFlagForTheOperationAndRemovesItWhenItEnds) {
  Job job = start_job();
  {
    JobGuard guard(state(), handle(), job.id);
    EXPECT_EQ(lookup_job_cancel_flag(registry(), job.id), guard.cancel_flag());
    EXPECT_FALSE(guard.canceled());
    // The flag is gone as soon as finish returns, while the guard is still in scope; the end of
    // the block then has nothing left to remove.
    Result<int> outcome = guard.finish(Result<int>(7));
    EXPECT_FALSE(lookup_job_cancel_flag(registry(), job.id));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 7);
  }
  EXPECT_TRUE(registry().map.empty());
}

TEST_F(JobGuardTest, AJobTheOperationClosedIsLeftAsItClosedIt) {
  Job job = start_job();
  JobGuard guard(state(), handle(), job.id);
  ASSERT_TRUE(update_job(pool(), handle(), job.id,
                         {.status = "done", .stage = "done", .progress = 100, .mark_finished = true}));
  // Moves the clock so that a second write by finish would show as a new updated_at.
  advance();
  const std::size_t events_before = progress_events().size();
  ASSERT_TRUE(guard.finish(Result<void>{}));

  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "done");
  EXPECT_EQ(row->error, std::nullopt);
  EXPECT_NE(row->updated_at, clock.text());
  EXPECT_EQ(progress_events().size(), events_before);
}

TEST_F(JobGuardTest, AFailedOperationClosesItsOpenJobWithTheFailureText) {
  Job job = start_job();
  ASSERT_TRUE(progress(job.id, 40));
  JobGuard guard(state(), handle(), job.id);
  advance();
  auto outcome = guard.finish(Result<int>(fail("The disk is full. Free some space and try again.")));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "The disk is full. Free some space and try again.");

  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_EQ(row->stage, "error");
  // The default close keeps the progress reached, here 40, and replaces the stage. With
  // at_its_stage it is the reverse: the stage stays and the progress becomes 100.
  EXPECT_EQ(row->progress, 40);
  EXPECT_EQ(row->error, "The disk is full. Free some space and try again.");
  EXPECT_EQ(row->finished_at, clock.text());
  EXPECT_EQ(progress_events().back().payload.dump(), payload_of(*row));
  EXPECT_FALSE(lookup_job_cancel_flag(registry(), job.id));
}

TEST_F(JobGuardTest, ClosingAtItsStageKeepsTheStageAndFillsTheProgress) {
  Job job = start_job();
  ASSERT_TRUE(progress(job.id, 40));
  {
    JobGuard guard(state(), handle(), job.id, JobGuard::FailedClose::at_its_stage);
    ASSERT_FALSE(guard.finish(Result<void>(fail("eBay is not connected. Connect eBay in Settings."))));
  }
  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_EQ(row->stage, "importing_photos");
  EXPECT_EQ(row->progress, 100);
  EXPECT_EQ(row->error, "eBay is not connected. Connect eBay in Settings.");
  EXPECT_TRUE(row->finished_at);

  // A cancel still ends it "canceled", whichever way failures close.
  Job canceled = start_job();
  {
    JobGuard guard(state(), handle(), canceled.id, JobGuard::FailedClose::at_its_stage);
    // Sets just the flag and leaves the row running, so finish itself must write the canceled
    // state in place of the failure.
    lookup_job_cancel_flag(registry(), canceled.id)->store(true);
    ASSERT_FALSE(guard.finish(Result<void>(fail("stopped"))));
  }
  EXPECT_EQ(stored(canceled.id)->status, "canceled");
}

TEST_F(JobGuardTest, AnEarlyReturnBeforeFinishStillClosesTheJob) {
  Job job = start_job();
  auto operation = [&]() -> Result<void> {
    JobGuard guard(state(), handle(), job.id);
    // The failure returns from the lambda before finish, so the guard's destructor closes the job.
    // It is never handed the failure, which is why the row gets kJobAbandonedError and not this
    // text.
    TRY(Result<void>(fail("Reading the listing failed.")));
    return guard.finish(Result<void>{});
  };
  ASSERT_FALSE(operation());

  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_EQ(row->error, std::string(kJobAbandonedError));
  EXPECT_TRUE(registry().map.empty());
}

TEST_F(JobGuardTest, ASuccessThatForgotToCloseTheJobDoesNotLeaveItRunning) {
  Job job = start_job();
  JobGuard guard(state(), handle(), job.id);
  // The success is passed back, but a row left open is still closed as an error, because the
  // operation never marked it done.
  ASSERT_TRUE(guard.finish(Result<void>{}));
  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_EQ(row->error, std::string(kJobAbandonedError));
}

TEST_F(JobGuardTest, ACanceledJobEndsCanceledWhateverTheOperationAnswered) {
  // A failed and a successful outcome must both give way to the flag. What finish returns is not
  // tested here, only that the row ends canceled with its progress of 25 kept.
  for (bool operation_failed : {false, true}) {
    Job job = start_job();
    ASSERT_TRUE(progress(job.id, 25));
    JobGuard guard(state(), handle(), job.id);
    lookup_job_cancel_flag(registry(), job.id)->store(true);
    EXPECT_TRUE(guard.canceled());
    if (operation_failed) {
      (void)guard.finish(Result<void>(fail("Reading the archive failed.")));
    } else {
      (void)guard.finish(Result<void>{});
    }
    auto row = stored(job.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, "canceled") << operation_failed;
    EXPECT_EQ(row->stage, "canceled");
    EXPECT_EQ(row->error, "Canceled by user");
    EXPECT_EQ(row->progress, 25);
    EXPECT_TRUE(row->finished_at);
    EXPECT_FALSE(lookup_job_cancel_flag(registry(), job.id));
  }
}

TEST_F(JobGuardTest, ARowCanceledMeanwhileKeepsItsStateAndError) {
  Job job = start_job();
  JobGuard guard(state(), handle(), job.id);
  // Here the row says canceled while the flag was never set, so finish has to go by the stored
  // status; it announces nothing and drops the "Stopped." text.
  ASSERT_TRUE(update_job(pool(), handle(), job.id,
                         {.status = "canceled", .stage = "canceled", .progress = 10, .error = "Canceled by user"}));
  const std::size_t events_before = progress_events().size();
  (void)guard.finish(Result<void>(fail("Stopped.")));
  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "canceled");
  EXPECT_EQ(row->error, "Canceled by user");
  EXPECT_EQ(progress_events().size(), events_before);
}

TEST_F(JobGuardTest, AFailedAnnouncementStillClosesTheRowAndRemovesTheFlag) {
  Job job = start_job();
  {
    JobGuard guard(state(), handle(), job.id);
    // Set after start_job, which announces too. The failed emit must not displace the operation's
    // own outcome: finish still returns "Import failed.", not "window closed".
    app.app().fail_emits("window closed");
    auto outcome = guard.finish(Result<void>(fail("Import failed.")));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Import failed.");
  }
  app.app().fail_emits(std::nullopt);
  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "error");
  EXPECT_TRUE(registry().map.empty());
}

TEST_F(JobGuardTest, CancelJobStopsAGuardedOperationRunningOnAnotherThread) {
  Job job = start_job();
  // Set once the guard exists, so that the cancel below finds a registered flag. Without this wait
  // cancel_job could run before there was a flag to set, and the operation would not hear of it.
  std::atomic<bool> started = false;
  Result<void> outcome;
  std::thread operation([&] {
    JobGuard guard(state(), handle(), job.id);
    started = true;
    // Like a real job: it notices the flag at its next test and closes its row.
    auto body = [&]() -> Result<void> {
      if (!kerbonix::testing::spin_until([&] { return guard.canceled(); })) return fail("never canceled");
      TRY(update_job(pool(), handle(), job.id,
                     {.status = "canceled",
                      .stage = "canceled",
                      .progress = 50,
                      .error = std::string(kJobCanceledError),
                      .mark_finished = true}));
      return {};
    };
    // The body has closed the row itself, so finish leaves it alone and passes the success on.
    outcome = guard.finish(body());
  });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return started.load(); }));
  auto answer = app.invoke("cancel_job", Json{{"jobId", job.id}});
  // Joined before the checks that follow: the other thread writes outcome, and a failed ASSERT
  // would return and destroy a thread that is still joinable, which ends the program.
  operation.join();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(outcome) << outcome.error();

  auto row = stored(job.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "canceled");
  EXPECT_EQ(row->error, "Canceled by user");
  // Only the operation writes 50, so this shows that its own closing update reached the row.
  EXPECT_EQ(row->progress, 50);
  EXPECT_TRUE(registry().map.empty());
}

}  // namespace
}  // namespace kerbonix::jobs
