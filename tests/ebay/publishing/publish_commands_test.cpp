// publish_listing_now, cancel_publish_listing and resume_publish_worker: what
// each refuses, and what it leaves in the listing and its publish job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ebay/publishing/publish_queue.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "listings/ebay_preparation.hpp"
#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
namespace publish_commands_test_detail {

using kerbonix::testing::PublishQueueTest;

class EbayPublishCommands : public PublishQueueTest {
 public:
  // Holds the worker flag, so a command that stages starts no worker and the
  // rows stay as the command left them.
  void hold_worker() { app_.state().publish_worker_running->store(true); }
  void release_worker() { app_.state().publish_worker_running->store(false); }
  ~EbayPublishCommands() override { release_worker(); }

  std::optional<std::string> call(std::string_view command, const std::string& id) {
    auto answer = app_.invoke(command, Json{{"id", id}});
    if (answer) {
      EXPECT_TRUE(answer->is_null()) << answer->dump();
      return std::nullopt;
    }
    return answer.error().message;
  }
};

TEST_F(EbayPublishCommands, PublishStagesWhatIsNotInFlightOrLiveAndRefusesTheRestUnchanged) {
  struct Case {
    std::string name;
    std::string status;
    std::string item_id_sql;
    std::optional<std::string_view> refusal;
  };
  const std::vector<Case> cases{
      {"draft", "draft", "NULL", std::nullopt},
      {"error", "error", "NULL", std::nullopt},
      {"staged again", "publish_staged", "NULL", std::nullopt},
      {"older queued", "queued", "NULL", std::nullopt},
      {"published without item id", "published", "'  '", std::nullopt},
      {"ended with its item id", "ended", "'110001'", std::nullopt},
      {"publishing", "publishing", "NULL", ebay::publishing::kPublishAlreadyInProgress},
      {"older posting", "posting", "NULL", ebay::publishing::kPublishAlreadyInProgress},
      {"live", "published", "'110001'", ebay::publishing::kListingAlreadyLive},
  };
  hold_worker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET status = '" + c.status + "', ebay_item_id = " + c.item_id_sql +
         ", updated_at = '2026-01-01T00:00:00.000+00:00' WHERE id = '" + id_ + "'");
    const auto refused = call("publish_listing_now", id_);
    if (c.refusal) {
      EXPECT_EQ(refused, std::string(*c.refusal));
      EXPECT_EQ(column("status"), c.status);
      EXPECT_EQ(column("updated_at"), "2026-01-01T00:00:00.000+00:00");
      EXPECT_EQ(count("jobs"), "0");
    } else {
      EXPECT_EQ(refused, std::nullopt);
      EXPECT_EQ(column("status"), "publish_staged");
      EXPECT_EQ(job_of(id_), "staged|staged|0|<none>");
    }
  }
}

TEST_F(EbayPublishCommands, PublishRefusesAnUnknownListingAndAnotherMarketplace) {
  hold_worker();
  EXPECT_EQ(call("publish_listing_now", "no-such-listing"), std::string(services::kListingNotFound));

  exec("UPDATE templates SET marketplace = 'etsy' WHERE id = (SELECT template_id FROM listings WHERE id = '" + id_ +
       "')");
  EXPECT_EQ(call("publish_listing_now", id_), std::string(listings::kOnlyEbayCanBePublished));
  EXPECT_EQ(column("status"), "draft");
  EXPECT_EQ(count("jobs"), "0");

  // The key is read as normalised: blanks and capitals still mean eBay.
  exec("UPDATE templates SET marketplace = '  EBAY ' WHERE id = (SELECT template_id FROM listings WHERE id = '" +
       id_ + "')");
  EXPECT_EQ(call("publish_listing_now", id_), std::nullopt);
  EXPECT_EQ(column("status"), "publish_staged");
}

TEST_F(EbayPublishCommands, StagingTwiceKeepsOneActivePublishJob) {
  hold_worker();
  EXPECT_EQ(call("publish_listing_now", id_), std::nullopt);
  EXPECT_EQ(call("publish_listing_now", id_), std::nullopt);
  EXPECT_EQ(count("jobs WHERE job_type = 'publish'"), "1");
  EXPECT_EQ(app_.app().events_named("listings:changed").size() >= 2, true);
}

TEST_F(EbayPublishCommands, CancelPutsAStagedListingBackToDraftWithItsJobCanceled) {
  hold_worker();
  ASSERT_EQ(call("publish_listing_now", id_), std::nullopt);
  const auto events_before = app_.app().events_named("job:progress").size();
  EXPECT_EQ(call("cancel_publish_listing", id_), std::nullopt);
  EXPECT_EQ(column("status"), "draft");
  EXPECT_EQ(job_of(id_), "canceled|canceled|100|Canceled by user");
  EXPECT_NE(text("SELECT finished_at FROM jobs WHERE entity_id = '" + id_ + "'"), "<null>");
  EXPECT_EQ(app_.app().events_named("job:progress").size(), events_before + 1);
}

TEST_F(EbayPublishCommands, CancelRefusesWhatIsNotWaitingAndChangesNothing) {
  struct Case {
    std::string name;
    std::string status;
    std::optional<std::string> job_status;
    std::string_view refusal;
  };
  const std::vector<Case> cases{
      {"draft", "draft", std::nullopt, ebay::publishing::kListingNotStaged},
      {"publishing", "publishing", "running", ebay::publishing::kPublishCannotBeCanceled},
      {"older posting", "posting", "running", ebay::publishing::kPublishCannotBeCanceled},
      {"staged without a job", "publish_staged", std::nullopt, ebay::publishing::kNoStagedPublish},
      {"staged with its job running", "publish_staged", "running", ebay::publishing::kPublishCannotBeCanceled},
      {"staged with its job done", "queued", "done", ebay::publishing::kNoStagedPublish},
  };
  hold_worker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET status = '" + c.status + "' WHERE id = '" + id_ + "'");
    if (c.job_status) {
      exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
           " VALUES ('j1', 'post', 'listing', '" + id_ + "', '" + *c.job_status +
           "', 'x', 7, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    }
    EXPECT_EQ(call("cancel_publish_listing", id_), std::string(c.refusal));
    EXPECT_EQ(column("status"), c.status);
    if (c.job_status) {
      EXPECT_EQ(job_of(id_, "post"), *c.job_status + "|x|7|<none>");
    }
  }
  EXPECT_EQ(call("cancel_publish_listing", "no-such-listing"), std::string(services::kListingNotFound));
}

TEST_F(EbayPublishCommands, ResumeStagesWhatWasLeftInFlightWithItsRunningJobs) {
  hold_worker();
  const std::string queued = new_ready_listing();
  const std::string draft = new_ready_listing();
  exec("UPDATE listings SET status = 'posting' WHERE id = '" + id_ + "'");
  exec("UPDATE listings SET status = 'queued' WHERE id = '" + queued + "'");
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
       " VALUES ('j1', 'post', 'listing', '" + id_ + "', 'running', 'uploading', 35, '2026-01-01T00:00:00Z',"
       " '2026-01-01T00:00:00Z')");
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_EQ(column_of(id_, "status"), "publish_staged");
  EXPECT_EQ(column_of(queued, "status"), "publish_staged");
  EXPECT_EQ(column_of(draft, "status"), "draft");
  // The old progress stays until the worker moves the job on.
  EXPECT_EQ(job_of(id_), "staged|staged|35|<none>");
}

// A publish in flight is resent only when the process that claimed it has
// ended: one a running process holds (a `serve` beside the resume, here this
// process) is that process's worker's to send.
TEST_F(EbayPublishCommands, ResumeStagesOnlyWhatAProcessThatEndedLeftInFlight) {
  hold_worker();
  const std::string ended = new_ready_listing();
  const std::string unclaimed = new_ready_listing();
  for (const std::string& id : {id_, ended, unclaimed}) {
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
         " VALUES ('job-" + id + "', 'publish', 'listing', '" + id + "', 'running', 'publishing', 85,"
         " '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  }
  left_in_flight({id_}, platform::current_process_tag());
  left_in_flight({ended});
  exec("UPDATE listings SET status = 'publishing' WHERE id = '" + unclaimed + "'");  // claimed by an older build
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_EQ(column_of(id_, "status"), "publishing");
  EXPECT_EQ(job_of(id_), "running|publishing|85|<none>");
  for (const std::string& id : {ended, unclaimed}) {
    EXPECT_EQ(column_of(id, "status"), "publish_staged") << id;
    EXPECT_EQ(job_of(id), "staged|staged|85|<none>") << id;
  }
}

// The tag of a process that runs: its pid and its start in clock ticks
// after boot, as the process names itself.
std::string running_process_tag(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start
  return std::to_string(pid) + "-" + field;
}

// A start that found no other process re-stages every claim no running
// process holds: a claim whose mark its process left (killed) or removed
// (closed), and a claim of an earlier build whose tag names a process that
// runs but is not its claimant (the pid and start tick taken again after a
// reboot). A claim whose mark is held, by this process or any other, stays.
TEST_F(EbayPublishCommands, AResumeAfterAStartAloneStagesEveryClaimNoRunningProcessHolds) {
  hold_worker();
  ASSERT_TRUE(app_.state().started_alone);
  const std::filesystem::path marks = app_.data_dir();
  const std::string killed_mark = [&] {
    auto mark = platform::ProcessMark::create(marks);
    EXPECT_TRUE(mark) << mark.error().message;
    return mark ? mark->name() : std::string();
  }();
  const std::string closed_mark = platform::current_process_tag() + "-" + std::string(32, 'c');
  const std::string other_process = running_process_tag(::getppid());
  ASSERT_TRUE(platform::tagged_process_runs(other_process).value_or(false)) << other_process;

  const std::string killed = new_ready_listing();
  const std::string closed = new_ready_listing();
  const std::string tag_taken_again = new_ready_listing();
  for (const std::string& id : {id_, killed, closed, tag_taken_again}) {
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
         " VALUES ('job-" + id + "', 'publish', 'listing', '" + id + "', 'running', 'publishing', 85,"
         " '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  }
  // The mark decides, whatever the tag beside it says.
  left_in_flight({id_}, ended_process_tag(), app_.state().process_mark->name());
  left_in_flight({killed}, platform::current_process_tag(), killed_mark);
  left_in_flight({closed}, platform::current_process_tag(), closed_mark);
  left_in_flight({tag_taken_again}, other_process);
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_EQ(column_of(id_, "status"), "publishing");
  EXPECT_EQ(job_of(id_), "running|publishing|85|<none>");
  for (const std::string& id : {killed, closed, tag_taken_again}) {
    EXPECT_EQ(column_of(id, "status"), "publish_staged") << id;
    EXPECT_EQ(job_of(id), "staged|staged|85|<none>") << id;
  }
}

TEST_F(EbayPublishCommands, ResumeWithNothingLeftStartsNoWorker) {
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_FALSE(app_.state().publish_worker_running->load());
  EXPECT_EQ(column("status"), "draft");
}

}  // namespace publish_commands_test_detail
}  // namespace kerbonix
