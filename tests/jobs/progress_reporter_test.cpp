// A job's progress reported from a step's own thread: every report lands, in
// the order reported, only while the job is active, and none after close().

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/job_store.hpp"
#include "jobs/progress_reporter.hpp"
#include "job_fixture.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::jobs {
namespace progress_reporter_test_detail {

class JobProgressReporting : public kerbonix::testing::JobStoreTest {
 protected:
  std::string running_job() {
    auto job = create_job(pool(), handle(), "publish", "listing", "l-1", "running", "uploading", 10, std::nullopt);
    EXPECT_TRUE(job) << (job ? "" : job.error().message);
    return job ? job->id : std::string();
  }
  // The progress values announced for the job, in the order they were written.
  std::vector<std::int64_t> announced(const std::string& job_id) {
    std::vector<std::int64_t> out;
    for (const auto& event : progress_events()) {
      if (event.payload.value("job_id", "") == job_id) out.push_back(event.payload.value("progress", -1));
    }
    return out;
  }
  void settle() { handle().runtime().wait_for_follow_ups(std::chrono::seconds(20)); }
};

TEST_F(JobProgressReporting, EveryReportLandsInTheOrderReported) {
  const std::string id = running_job();
  {
    JobProgressReporter progress(handle(), app.state().db, id, "uploading");
    auto callback = progress.count_callback([](std::size_t done, std::size_t total) {
      return static_cast<std::int64_t>(10 + done * 50 / total);
    });
    for (std::size_t done = 1; done <= 10; ++done) callback(done, 10);
    progress.report(42);  // a lower value reported last still lands last
    progress.close();
  }
  EXPECT_EQ(announced(id), (std::vector<std::int64_t>{10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 42}));
  EXPECT_EQ(stored(id)->progress, 42);
}

TEST_F(JobProgressReporting, NothingLandsAfterCloseOrOnAJobThatEnded) {
  const std::string id = running_job();
  JobProgressReporter progress(handle(), app.state().db, id, "uploading");
  progress.report(30);
  progress.close();  // the report already made has landed now
  EXPECT_EQ(stored(id)->progress, 30);
  ASSERT_TRUE(update_job(pool(), handle(), id, {.status = "done", .stage = "done", .progress = 100}));
  progress.report(60);
  settle();
  EXPECT_EQ(stored(id)->status, "done");
  EXPECT_EQ(stored(id)->progress, 100);

  auto ended = create_job(pool(), handle(), "publish", "listing", "l-2", "error", "upload_error", 100, "x");
  ASSERT_TRUE(ended) << ended.error();
  JobProgressReporter late(handle(), app.state().db, ended->id, "uploading");
  late.report(50);
  settle();
  EXPECT_EQ(stored(ended->id)->stage, "upload_error");
  EXPECT_EQ(stored(ended->id)->progress, 100);
}

}  // namespace progress_reporter_test_detail
}  // namespace kerbonix::jobs
