// publish_listing_now, cancel_publish_listing and resume_publish_worker: what
// each refuses, and what it leaves in the listing and its publish job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ebay/publishing/publish_queue.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "listings/ebay_preparation.hpp"
#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"
#include "services/not_found.hpp"
#include "support/process_tags.hpp"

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

using kerbonix::testing::running_process_tag;

// A resume beside processes that may run re-stages only the claims whose
// process has ended: the mark decides while it is there (held stays, free is
// an end), and one that can't be tested stays, without the look waiting on
// it. A mark that is gone (a cleaning tool may take a running process's) is
// judged by the claim's tag, as a claim of an earlier build is, which names a
// tag alone: a tag that runs stays, this process's own only with its own mark,
// and a zombie's is an end. A free mark made in another PID namespace can't be
// judged by its tag here: its claim stays.
TEST_F(EbayPublishCommands, AResumeStagesOnlyTheClaimsWhoseProcessEndedByMarkThenTag) {
  hold_worker();
  const std::filesystem::path marks = app_.data_dir();
  const std::string killed_mark = [&] {
    auto mark = platform::ProcessMark::create(marks);
    EXPECT_TRUE(mark) << mark.error().message;
    return mark ? mark->name() : std::string();
  }();
  const std::string fifo_mark = "12-345-" + std::string(32, 'f');
  ASSERT_EQ(::mkfifo((marks / ("kerbonix.db.process-" + fifo_mark)).c_str(), 0600), 0);
  // Marks whose lock nobody holds, one recording a boot that is not this
  // one, one recording none (as an earlier build made them).
  const auto free_mark = [&](char digit, const std::string& contents) {
    const std::string name = "12-345-" + std::string(32, digit);
    std::ofstream(marks / ("kerbonix.db.process-" + name), std::ios::binary) << contents;
    return name;
  };
  const std::string other_boot = "00000000-0000-4000-8000-000000000000";
  std::string this_boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), this_boot);
  ASSERT_NE(this_boot, other_boot);
  const std::string other_boot_mark = free_mark('e', other_boot + "\n");
  const std::string unrecorded_boot_mark = free_mark('d', "");
  const std::string other_namespace_mark = free_mark('9', this_boot + "\npid:[1]\n");
  // A child killed and not yet waited for: a zombie, its tag still in /proc.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  while (!kerbonix::testing::is_zombie(zombie)) ::usleep(1000);
  const std::string zombie_tag = running_process_tag(zombie);
  struct Reaped {
    pid_t pid;
    ~Reaped() { ::waitpid(pid, nullptr, 0); }
  } reaped{zombie};
  const auto gone_mark = [](char digit) { return "12-345-" + std::string(32, digit); };
  const std::string other_process = running_process_tag(::getppid());
  ASSERT_TRUE(platform::tagged_process_runs(other_process).value_or(false)) << other_process;

  struct Case {
    std::string what;
    std::string tag;
    std::optional<std::string> mark;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"held mark, whatever the tag", ended_process_tag(), app_.state().process_mark->name(), true},
      {"mark left by a killed process", platform::current_process_tag(), killed_mark, false},
      {"mark that can't be tested", ended_process_tag(), fifo_mark, true},
      // A copy of a running process's mark (a restore, a sync tool) has no
      // lock: only the tag tells beside processes that may run.
      {"mark free, tag of a running process", other_process, killed_mark, true},
      {"mark free, tag of an ended process", ended_process_tag(), killed_mark, false},
      {"mark free, made in another boot, tag of a running process", other_process, other_boot_mark, false},
      {"mark free, no boot recorded, tag of a running process", other_process, unrecorded_boot_mark, true},
      {"mark free, no boot recorded, tag of an ended process", ended_process_tag(), unrecorded_boot_mark, false},
      // Its tag names no process here, or another one: it can't tell.
      {"mark free, made in another namespace, tag of an ended process", ended_process_tag(), other_namespace_mark,
       true},
      {"mark free, tag of a zombie", zombie_tag, killed_mark, false},
      {"mark gone, tag of a zombie", zombie_tag, gone_mark('8'), false},
      {"earlier build's claim, tag of a zombie", zombie_tag, std::nullopt, false},
      {"mark gone, tag of a running process", other_process, gone_mark('a'), true},
      {"mark gone, tag of an ended process", ended_process_tag(), gone_mark('b'), false},
      {"mark gone, this process's tag with another mark", platform::current_process_tag(), gone_mark('c'), false},
      {"earlier build's claim, tag of a running process", other_process, std::nullopt, true},
      {"earlier build's claim, tag of an ended process", ended_process_tag(), std::nullopt, false},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(new_ready_listing());
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
         " VALUES ('job-" + ids.back() + "', 'publish', 'listing', '" + ids.back() + "', 'running', 'publishing', 85,"
         " '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    left_in_flight({ids.back()}, c.tag, c.mark);
  }
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(column_of(ids[i], "status"), cases[i].stays ? "publishing" : "publish_staged");
    EXPECT_EQ(job_of(ids[i]), cases[i].stays ? "running|publishing|85|<none>" : "staged|staged|85|<none>");
  }
}

// What a start alone found claimed is an ended process's, whatever the claim
// names (its mark held by a process started since, or gone with the tag of a
// process that runs): the resume stages it. A claim made since that start, by
// whatever process, is judged by its mark.
TEST_F(EbayPublishCommands, AResumeStagesWhatTheStartAloneFoundClaimedUnlessClaimedAgainSince) {
  hold_worker();
  const std::string other_process = running_process_tag(::getppid());
  const std::string held_mark = app_.state().process_mark->name();
  const std::string found_held = new_ready_listing();
  const std::string found_gone = new_ready_listing();
  const std::string claimed_since = new_ready_listing();
  left_in_flight({found_held}, ended_process_tag(), held_mark);
  left_in_flight({found_gone}, other_process, "12-345-" + std::string(32, 'a'));
  left_in_flight({claimed_since}, ended_process_tag(), "12-345-" + std::string(32, 'b'));
  app_.state().publish_claims_left_at_start = std::make_shared<const std::vector<PublishClaim>>(std::vector{
      PublishClaim{found_held, ended_process_tag(), held_mark},
      PublishClaim{found_gone, other_process, "12-345-" + std::string(32, 'a')},
      PublishClaim{claimed_since, ended_process_tag(), "12-345-" + std::string(32, 'b')},
  });
  // Claimed again since the start, by this process.
  left_in_flight({claimed_since}, platform::current_process_tag(), held_mark);
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_EQ(column_of(found_held, "status"), "publish_staged");
  EXPECT_EQ(column_of(found_gone, "status"), "publish_staged");
  EXPECT_EQ(column_of(claimed_since, "status"), "publishing");
}

TEST_F(EbayPublishCommands, ResumeWithNothingLeftStartsNoWorker) {
  ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
  EXPECT_FALSE(app_.state().publish_worker_running->load());
  EXPECT_EQ(column("status"), "draft");
}

}  // namespace publish_commands_test_detail
}  // namespace kerbonix
