// Promotion jobs: the job flow's stages and ends, the hand-over of a
// not-ready failure to the retry task, the retry task's cycles and cancel
// points on a moved clock, and the retry command.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/face_end.hpp"
#include "ebay/promotion/marketing_client.hpp"
#include "ebay/promotion/promotion_fixture.hpp"
#include "ebay/promotion/promotion_engine.hpp"
#include "ebay/promotion/promotion_job.hpp"
#include "jobs/cancel_registry.hpp"
#include "jobs/job_store.hpp"
#include "services/http_client.hpp"
#include "support/recording_app_handle.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::ebay::promotion {
namespace promotion_job_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

// Drives promotion jobs end to end against a scripted fake eBay. The listing starts out published
// with the general promotion on and a success path scripted for each route it needs, so a test
// overrides just the step it is about. The job flow and the retry task are called directly on the
// test's thread, where sleeps are recorded and move the pinned clock, or run in the background by
// the resume and spawn tests. Results are read back from the job row, the progress events, the
// listing's ids and warnings, and the cancel flag registry.
class EbayPromotionJobTest : public kerbonix::testing::PromotionListingTest {
 protected:
  // The base fixture leaves both promotions off. Turning on just the general one means the last
  // two fields of ids() stay "-" in these tests. The eligibility answer is cached beforehand,
  // stamped with the pinned clock.
  void SetUp() override {
    cache_eligible();
    exec("UPDATE listings SET ebay_promotion_general_enabled = 1");
    // The created object's id is the last part of the answered path: "/ad_campaign/G1" ends up on
    // the listing as G1, and "/ad/GA1" as GA1.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G1"));
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeEbay::created_answer("/ad/GA1"));
    // These two routes serve a listing that already has its ids: a second run updates the existing
    // ad's rate instead of creating one.
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "update_ad_rate_strategy"), FakeResponse{204, ""});
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id"),
                           FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110001"}, {"statusCode", 200}}})));
  }

  // Runs the whole flow before returning, on the calling thread, so the delay shows up in sleeps()
  // and a hook set with after_each_sleep fires inside it.
  Result<void> run_job(std::chrono::seconds delay) {
    return run_promotion_job(app_.app(), app_.state(), stored(), kItemId, context(), *services::shared_http_client(),
                             delay);
  }

  // A running promotion job with a registered flag, as the job flow hands it over.
  jobs::JobHandOver handed_job() {
    // Creating the row already announces "promotion_attempt:1@35", so that is the first entry of
    // job_trail() in the retry tests and the first wait sits at index 1.
    auto job_id = jobs::ensure_active_listing_job(*app_.state().db, app_.app(), id_, kPromotionJobType,
                                                  jobs::JobUpdate{.status = "running",
                                                                  .stage = "promotion_attempt:1",
                                                                  .progress = 35,
                                                                  .mark_started = true});
    // EXPECT rather than ASSERT, because a function that returns a value can't use gtest's fatal
    // assertions.
    EXPECT_TRUE(job_id) << job_id.error();
    // The flag is registered under the job's id, which is how cancel() finds it. The retry task
    // has to unregister it when it ends, and the tests check that with flag_registered().
    return {*job_id, jobs::register_job_cancel_flag(*app_.state().job_cancel_flags, *job_id)};
  }
  // Runs the retry cycles to their end on the test's thread. last_error shapes just the first
  // wait's message: nullopt gives none, a not-ready error gives kNotReadyWaitMessage, other text
  // gives kRetryWaitMessage.
  void run_retries(jobs::JobHandOver job, std::optional<std::string> last_error) {
    run_promotion_retry_task(app_.app(), app_.state(), listing_id(), std::string(kItemId), std::move(job),
                             std::move(last_error), default_promotion_retry_plan());
  }
  // Raises the flag and leaves the job row alone, so a row that reads "canceled" afterwards was
  // written by the code under test when it noticed the flag.
  void cancel(const std::string& job) {
    auto flag = jobs::lookup_job_cancel_flag(*app_.state().job_cancel_flags, job);
    // A fatal assertion in a helper leaves just the helper; the calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(flag);
    flag->store(true);
  }
  // An ended job must not leave its flag behind, so a null lookup is what the tests expect after a
  // run.
  bool flag_registered(const std::string& job) {
    return jobs::lookup_job_cancel_flag(*app_.state().job_cancel_flags, job) != nullptr;
  }
  // "stage@progress" of every promotion job update, with the error when set.
  std::vector<std::string> job_trail() {
    // Built from the events because the row keeps just the latest stage. The list grows over the
    // whole test, so a test that runs several cases has to skip the entries from before.
    std::vector<std::string> out;
    for (const auto& event : app_.app().events_named("job:progress")) {
      if (event.payload.value("job_type", "") != "promotion") continue;
      std::string line = event.payload.value("stage", "") + "@" + std::to_string(event.payload.value("progress", 0));
      // The error may be present but null, so its type is checked before it is read as a string.
      // With an error the line reads like "promotion_error@100 Create ad failed ...".
      if (event.payload.contains("error") && event.payload["error"].is_string()) {
        line += " " + event.payload["error"].get<std::string>();
      }
      out.push_back(std::move(line));
    }
    return out;
  }
  // A running total since the application started; tests compare it before and after a step.
  std::size_t listings_changed() { return app_.app().events_named("listings:changed").size(); }
};

// With both promotions off the flow returns success before doing anything: the 30 s delay isn't
// slept, no row is written and no change is announced.
TEST_F(EbayPromotionJobTest, NothingToPromoteMakesNoJob) {
  exec("UPDATE listings SET ebay_promotion_general_enabled = 0");
  const auto changed = listings_changed();
  ASSERT_TRUE(run_job(30s));
  EXPECT_EQ(job(), "<no row>");
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_TRUE(sleeps().empty());
  EXPECT_EQ(listings_changed(), changed);
}

// The delay is its own stage, carrying its length in seconds, between "promoting" and the first
// attempt. One sleep of exactly 30 s proves it is waited once.
TEST_F(EbayPromotionJobTest, DelayedRunStoresTheIds) {
  ASSERT_TRUE(run_job(30s));
  EXPECT_EQ(sleeps(), std::vector<std::chrono::seconds>{30s});
  EXPECT_EQ(job_trail(), (std::vector<std::string>{"promoting@20", "promotion_delay:30@25", "promotion_attempt:1@35",
                                                    "done@100"}));
  EXPECT_EQ(job(), "done|done|100|<none>");
  EXPECT_EQ(ids(), "G1|GA1|-|-");
  EXPECT_FALSE(flag_registered(job_id()));
  // SQLite yields 1 for a true condition, so "1" means both timestamps were set.
  EXPECT_EQ(text("SELECT finished_at IS NOT NULL AND started_at IS NOT NULL FROM jobs WHERE id = '" + job_id() + "'"),
            "1");
}

// A 400 that isn't a not-ready answer ends the job for good: no retry task takes over, and the
// same message reaches the caller, the job and the listing's warnings.
TEST_F(EbayPromotionJobTest, FailureEndsTheJobWithAWarning) {
  // An unrelated warning is planted first, to show that the promotion warning is appended and
  // doesn't replace what was there.
  exec(R"(UPDATE listings SET ebay_warnings_json = '[{"code":"X","message":"old","severity":"Warning"}]')");
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeResponse{400, "bad bid"});
  auto outcome = run_job(0s);
  ASSERT_FALSE(outcome);
  // Made of the step that failed, the status with its reason phrase, and the response body. The
  // listing's warning puts "Promotion update failed: " in front of it.
  const std::string message = "Create ad failed (400 Bad Request): bad bid";
  EXPECT_EQ(outcome.error(), message);
  // A zero delay skips both the sleep and the "promotion_delay" stage, so the trail goes straight
  // from 20 to 35.
  EXPECT_TRUE(sleeps().empty());
  EXPECT_EQ(job_trail(),
            (std::vector<std::string>{"promoting@20", "promotion_attempt:1@35", "promotion_error@100 " + message}));
  EXPECT_EQ(warnings(), Json::parse(R"([{"code":"X","message":"old","severity":"Warning"},
      {"code":"PROMOTION","message":"Promotion update failed: Create ad failed (400 Bad Request): bad bid","severity":"Warning"}])"));
  // The campaign made before the failure stays linked.
  EXPECT_EQ(ids(), "G1|-|-|-");
  EXPECT_FALSE(flag_registered(job_id()));
}

// The hook raises the flag right after the 30 s sleep, before the flow goes on, so the flow has to
// look at the flag between the delay and its first request.
TEST_F(EbayPromotionJobTest, CancelDuringTheDelay) {
  after_each_sleep([this] { cancel(job_id()); });
  const auto changed = listings_changed();
  // A cancel counts as a success for the caller; just the job row says what happened.
  ASSERT_TRUE(run_job(30s));
  EXPECT_EQ(job(), "canceled|canceled|100|Canceled by user");
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_EQ(listings_changed(), changed + 1);
  EXPECT_FALSE(flag_registered(job_id()));
}

TEST_F(EbayPromotionJobTest, CancelWhileTheEngineRunsDropsItsFailure) {
  // The cancel lands while eBay answers the ad creation, which then fails.
  app_.cloud().on("POST", ebay_.path(FakeEbay::campaign_route("G1", "ad")), [this](const FakeRequest&) {
    // The flag goes up while the request is under way. Without it this same answer would give an
    // error job and a warning, as in FailureEndsTheJobWithAWarning; with it the failure is
    // dropped.
    cancel(job_id());
    return FakeResponse{400, "bad bid"};
  });
  auto outcome = run_job(0s);
  EXPECT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(job(), "canceled|canceled|100|Canceled by user");
  EXPECT_EQ(warnings(), Json::array());
}

TEST_F(EbayPromotionJobTest, NotReadyIsHandedToTheRetryTask) {
  // The retry task sleeps on another thread, and such sleeps are real by default. Its 30 s wait
  // would outlast the 20 s limit given to wait_for_follow_ups below.
  move_other_sleeps();
  // Two answers in order: the first attempt gets not-ready, the retry's attempt gets the created
  // ad.
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"),
                         {{FakeEbay::not_ready_answer(), {}}, {FakeEbay::created_answer("/ad/GA1"), {}}});
  auto outcome = run_job(0s);
  // The caller sees the first attempt's error although the job is still active in the retry task,
  // so an error here doesn't mean the job has ended.
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(is_listing_not_ready_error(outcome.error().message));
  // The row, the ids and the flag belong to the retry task until it finishes, so they can be
  // checked just after this wait.
  app_.app().runtime().wait_for_follow_ups(20s);
  // One job row throughout; the retry task's first cycle made the ad.
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE job_type = 'promotion'"), "1");
  // The handed-over job goes on with attempt 2, and its progress drops from 35 to 30 for the wait
  // before it. The not-ready text is a note on the wait stage; it adds no warning to the listing.
  EXPECT_EQ(job_trail(), (std::vector<std::string>{"promoting@20", "promotion_attempt:1@35",
                                                    "promotion_wait:30:2@30 " + std::string(kNotReadyWaitMessage),
                                                    "promotion_attempt:2@40", "done@100"}));
  EXPECT_EQ(ids(), "G1|GA1|-|-");
  EXPECT_EQ(warnings(), Json::array());
  EXPECT_FALSE(flag_registered(job_id()));
}

// Adds nothing to the fixture; it gives the retry task's tests a suite name of their own.
class EbayPromotionRetryTask : public EbayPromotionJobTest {};

TEST_F(EbayPromotionRetryTask, NotReadyEveryTimeEndsAfterTenCycles) {
  // A single scripted answer is repeated for every request to the route, so all ten cycles fail
  // the same way.
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeEbay::not_ready_answer());
  auto handed = handed_job();
  const std::string id = handed.job_id;
  run_retries(std::move(handed), "earlier not-ready");
  // Each cycle waits before its attempt, so ten attempts take ten waits of 30 s, the first of them
  // included.
  EXPECT_EQ(sleeps(), std::vector<std::chrono::seconds>(10, 30s));
  std::vector<std::string> expected{"promotion_attempt:1@35"};
  for (int i = 0; i < 10; ++i) {
    // Attempt 1 belonged to the job flow, so the cycles count from 2 up to 11.
    const int n = i + 2;
    // Waits climb from 30 to 66 and attempts from 40 to 85. With i = 3 that is 30 + 3 * 40 / 10 =
    // 42 for the wait and 40 + 3 * 50 / 10 = 55 for attempt 5.
    std::string wait = "promotion_wait:30:" + std::to_string(n) + "@" + std::to_string(30 + i * 40 / 10);
    // The first wait follows a failure that is not a not-ready one.
    wait += " " + std::string(i == 0 ? kRetryWaitMessage : kNotReadyWaitMessage);
    expected.push_back(wait);
    expected.push_back("promotion_attempt:" + std::to_string(n) + "@" + std::to_string(40 + i * 50 / 10));
  }
  const auto trail = job_trail();
  // One start, ten waits, ten attempts and the final error make 22 entries. Fatal, because the
  // lines below take the last entry off the trail.
  ASSERT_EQ(trail.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(trail.begin(), trail.end() - 1), expected);
  // rfind with position 0 is a prefix test; the rest of the message is the not-ready body.
  EXPECT_EQ(trail.back().rfind("promotion_error@100 Create ad failed (400 Bad Request): ", 0), 0u) << trail.back();
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(), 10u);
  // The first cycle stores the campaign id, and the later ones reuse G1 rather than creating
  // another campaign.
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 1u);
  // Ten failed cycles leave one warning, not one per cycle.
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0]["message"].get<std::string>().rfind("Promotion update failed: Create ad failed", 0), 0u);
  EXPECT_FALSE(flag_registered(id));
}

// Only a not-ready failure earns another cycle. This one stops after a single wait and a single
// attempt, with nine cycles unused.
TEST_F(EbayPromotionRetryTask, OtherFailureEndsAtOnce) {
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeResponse{400, "bad bid"});
  run_retries(handed_job(), std::nullopt);
  EXPECT_EQ(sleeps(), std::vector<std::chrono::seconds>{30s});
  EXPECT_EQ(job(), "error|promotion_error|100|Create ad failed (400 Bad Request): bad bid");
  // No last error: the first wait says nothing.
  EXPECT_EQ(job_trail()[1], "promotion_wait:30:2@30");
}

// Cancels at three points of a cycle. All end in the same row but differ in how far the work got,
// which the counts of sleeps, ad requests and announcements pin down.
TEST_F(EbayPromotionRetryTask, CancelPoints) {
  struct Case {
    const char* name;
    bool cancel_before;
    bool cancel_in_wait;
    bool cancel_in_attempt;
    std::size_t sleeps;
    std::size_t ad_requests;
    std::size_t listings_changed;  // the cancel at a cycle's start announces; the others don't
  };
  const std::vector<Case> cases = {
      {"at the start", true, false, false, 0, 0, 1},
      {"during the wait", false, true, false, 1, 0, 0},
      {"during an attempt that succeeds", false, false, true, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids are cleared so that an attempt has to create the ad, which is the request the third
    // case cancels in.
    exec("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = NULL");
    exec("DELETE FROM jobs");
    app_.cloud().clear_requests();
    auto handed = handed_job();
    const std::string id = handed.job_id;
    if (c.cancel_before) cancel(id);
    // The hook refers to this iteration's id and case, so it is taken off again at the end of the
    // loop body.
    after_each_sleep([&] {
      if (c.cancel_in_wait) cancel(id);
    });
    app_.cloud().on("POST", ebay_.path(FakeEbay::campaign_route("G1", "ad")), [&](const FakeRequest&) {
      if (c.cancel_in_attempt) cancel(id);
      // eBay accepts the ad here, yet the job must still end canceled: a cancel during an attempt
      // wins over its success.
      return FakeEbay::created_answer("/ad/GA1");
    });
    // Sleeps and events add up over the cases, so each case is judged by the difference.
    const auto sleeps_before = sleeps().size();
    const auto changed_before = listings_changed();
    run_retries(std::move(handed), std::nullopt);
    EXPECT_EQ(job(), "canceled|canceled|100|Canceled by user");
    EXPECT_EQ(sleeps().size() - sleeps_before, c.sleeps);
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(), c.ad_requests);
    EXPECT_EQ(listings_changed() - changed_before, c.listings_changed);
    EXPECT_FALSE(flag_registered(id));
    after_each_sleep({});
  }
}

// The task has to read the listing again after the wait. Seeing nothing left to promote, it ends
// the job as done, without a request and without an error.
TEST_F(EbayPromotionRetryTask, SwitchedOffDuringTheWait) {
  after_each_sleep([this] { exec("UPDATE listings SET ebay_promotion_general_enabled = 0"); });
  run_retries(handed_job(), std::nullopt);
  EXPECT_EQ(job(), "done|done|100|<none>");
  EXPECT_EQ(app_.cloud().request_count(), 0u);
}

// Both conditions are met inside the retry task, with no caller to answer to, so the reason has to
// land on the job row.
TEST_F(EbayPromotionRetryTask, ListingGoneOrEbayDisconnected) {
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  run_retries(handed_job(), std::nullopt);
  EXPECT_EQ(job(), "error|promotion_error|100|eBay is not connected. Connect eBay in Settings.");
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 0u);

  auto handed = handed_job();
  const std::string id = handed.job_id;
  exec("DELETE FROM listings");
  run_retries(std::move(handed), std::nullopt);
  // Read by id, and with the listing deleted: the job row outlives its listing and carries the
  // failed lookup as its error.
  EXPECT_EQ(text("SELECT status || '|' || error FROM jobs WHERE id = '" + id + "'"), "error|Query returned no rows");
}

class EbayPromotionRetryCommand : public EbayPromotionJobTest {};

// The command runs the promotion before it answers and without a delay, so the results can be read
// straight after the call.
TEST_F(EbayPromotionRetryCommand, RunsAtOnceAndStoresTheIds) {
  auto answer = app_.invoke("retry_promotion_now", Json{{"listingId", id_}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(ids(), "G1|GA1|-|-");
  EXPECT_EQ(job(), "done|done|100|<none>");
  EXPECT_TRUE(sleeps().empty());

  // A failing run still answers null; the failure is on the job and the listing.
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id"),
                         FakeResponse{500, "down"});
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "update_ad_rate_strategy"), FakeResponse{204, ""});
  // G1 and GA1 are stored by now, so this run takes the update path and meets the scripted 500. It
  // also shows that a null jobId is accepted like a missing one.
  auto failing = app_.invoke("retry_promotion_now", Json{{"listingId", id_}, {"jobId", nullptr}});
  ASSERT_TRUE(failing) << failing.error();
  EXPECT_EQ(job(), "error|promotion_error|100|Update ad rate failed (500 Internal Server Error): down");
  EXPECT_EQ(warnings().size(), 1u);
}

// A named job is canceled when it is a promotion job of the listing in the call. Naming another
// kind of job, another listing's job or an unknown id is no error; that job is simply left alone.
TEST_F(EbayPromotionRetryCommand, CancelsOnlyThisListingsPromotionJob) {
  auto other_listing = app_.invoke("create_listing", Json{{"templateId", text("SELECT id FROM templates LIMIT 1")}});
  ASSERT_TRUE(other_listing);
  const std::string other_id = (*other_listing)["id"];
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) VALUES "
       "('own', 'promotion', 'listing', '" + id_ + "', 'error', 'promotion_error', 100, '2026-01-01', '2026-01-01'), "
       "('publish', 'publish', 'listing', '" + id_ + "', 'running', 'uploading', 10, '2026-01-01', '2026-01-01'), "
       "('foreign', 'promotion', 'listing', '" + other_id + "', 'running', 'promoting', 20, '2026-01-01', '2026-01-01')");
  // The publish job has a live flag, so the test can tell that neither its row nor its flag is
  // touched.
  auto flag = jobs::register_job_cancel_flag(*app_.state().job_cancel_flags, "publish");
  // The job named "own" had already ended. Canceling it changes status and error but must keep the
  // finish time it had.
  const std::string kept_finish = "2026-02-02T00:00:00+00:00";
  exec("UPDATE jobs SET finished_at = '" + kept_finish + "' WHERE id = 'own'");
  for (const char* named : {"own", "publish", "foreign", "nobody"}) {
    auto answer = app_.invoke("retry_promotion_now", Json{{"listingId", id_}, {"jobId", named}});
    ASSERT_TRUE(answer) << named << ": " << answer.error();
  }
  EXPECT_EQ(text("SELECT status || '|' || error || '|' || finished_at FROM jobs WHERE id = 'own'"),
            "canceled|Canceled by user|" + kept_finish);
  EXPECT_EQ(text("SELECT status FROM jobs WHERE id = 'publish'"), "running");
  EXPECT_FALSE(flag->load());
  EXPECT_EQ(text("SELECT status FROM jobs WHERE id = 'foreign'"), "running");
}

// These are checked before a job is made, so a refused call leaves no promotion row, and unlike a
// failing run it answers with an error.
TEST_F(EbayPromotionRetryCommand, Refusals) {
  // An item id of blanks counts as missing.
  exec("UPDATE listings SET ebay_item_id = '  '");
  auto no_item = app_.invoke("retry_promotion_now", Json{{"listingId", id_}});
  ASSERT_FALSE(no_item);
  EXPECT_EQ(no_item.error(), "Listing is missing an eBay item ID.");

  // The item id is put back so that the call gets past that check and fails on the connection
  // instead.
  exec("UPDATE listings SET ebay_item_id = '110001'");
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  auto disconnected = app_.invoke("retry_promotion_now", Json{{"listingId", id_}});
  ASSERT_FALSE(disconnected);
  EXPECT_EQ(disconnected.error(), "eBay is not connected. Connect eBay in Settings.");
  EXPECT_EQ(job(), "<no row>");

  auto missing = app_.invoke("retry_promotion_now", Json{{"listingId", "no-such-listing"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Listing not found. Refresh the list.");
}

// A promotion job an ended run left active, taken up where its stage says it
// stood: a wait begun 10 seconds before counts as waited that long, a job in
// the retries keeps its attempt number, and a listing with nothing left to
// promote, or without its item id, ends the job at once.
TEST_F(EbayPromotionJobTest, JobsLeftActiveAreTakenUpWhereTheyStood) {
  struct Case {
    std::string stage;
    std::string item_id;
    std::vector<std::string> trail;
    std::string job;
  };
  // With 10 s already passed, a 30 s delay or wait resumes with 20 s left. Attempt 5 keeps its
  // progress of 42 and 55. "promotion_attempt:3" re-enters the retries with a wait of 0, whereas
  // "promotion_attempt:1" is the job flow's own, so that flow starts over without its delay.
  const std::vector<Case> cases = {
      {"promotion_delay:30", "110001",
       {"promoting@20", "promotion_delay:20@25", "promotion_attempt:1@35", "done@100"}, "done|done|100|<none>"},
      {"promotion_wait:30:5", "110001", {"promotion_wait:20:5@42", "promotion_attempt:5@55", "done@100"},
       "done|done|100|<none>"},
      {"promotion_attempt:3", "110001", {"promotion_wait:0:3@34", "promotion_attempt:3@45", "done@100"},
       "done|done|100|<none>"},
      {"promotion_attempt:1", "110001", {"promoting@20", "promotion_attempt:1@35", "done@100"},
       "done|done|100|<none>"},
      {"promotion_delay:30", " ", {"promotion_error@100 Listing is missing an eBay item ID."},
       "error|promotion_error|100|Listing is missing an eBay item ID."},
  };
  // Resumed jobs run on other threads; without this their waits of 20 s would be slept for real.
  move_other_sleeps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage + " item '" + c.item_id + "'");
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = NULL, "
         "ebay_item_id = '" + c.item_id + "'");
    // Written straight to the table, as an earlier run would have left it, so it raises no event.
    // updated_at is the moment the stage began, from which the time already waited is worked out.
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
         "VALUES ('left', 'promotion', 'listing', '" + id_ + "', 'running', '" + c.stage + "', 25, 'c', '" +
         now_text() + "')");
    advance(10s);
    // Events of earlier cases are still in the list; this offset cuts them off below.
    const std::size_t events_before = job_trail().size();

    resume_promotion_jobs(app_.app(), app_.state());
    app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));

    const auto trail = job_trail();
    EXPECT_EQ(std::vector<std::string>(trail.begin() + static_cast<std::ptrdiff_t>(events_before), trail.end()),
              c.trail);
    EXPECT_EQ(job(), c.job);
    // The row left behind is the one that is carried on; resuming doesn't add a second.
    EXPECT_EQ(text("SELECT count(*) FROM jobs"), "1");
    EXPECT_FALSE(flag_registered("left"));
  }
  // Nothing left to promote: done without a request.
  exec("DELETE FROM jobs");
  // The ids go as well as the switch, so there is neither a promotion to make nor an existing one
  // to take care of.
  exec("UPDATE listings SET ebay_promotion_general_enabled = 0, ebay_promotion_general_campaign_id = NULL, "
       "ebay_promotion_general_ad_id = NULL, ebay_item_id = '110001'");
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
       "VALUES ('left', 'promotion', 'listing', '" + id_ + "', 'running', 'promotion_wait:30:4', 38, 'c', 'u')");
  const std::size_t requests = app_.cloud().request_count();
  resume_promotion_jobs(app_.app(), app_.state());
  app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
  EXPECT_EQ(job(), "done|done|100|<none>");
  EXPECT_EQ(app_.cloud().request_count(), requests);

  // Two left on one listing: the newer carries on, the older is closed.
  exec("DELETE FROM jobs");
  // created_at decides which job is newer. The promotion is still off, so the newer one ends as
  // done straight away, while the older is closed with an error.
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
       "VALUES ('older', 'promotion', 'listing', '" + id_ + "', 'running', 'promotion_delay:30', 25, '2026-01-01', 'u'),"
       "('newer', 'promotion', 'listing', '" + id_ + "', 'running', 'promotion_wait:30:4', 38, '2026-01-02', 'u')");
  resume_promotion_jobs(app_.app(), app_.state());
  app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
  // Sorted by id, so "newer" comes first. The coalesce matters: joining a NULL error would make
  // the whole entry NULL, and group_concat leaves NULLs out.
  EXPECT_EQ(text("SELECT group_concat(id || '|' || status || '|' || coalesce(error, '-'), ', ') FROM "
                 "(SELECT * FROM jobs ORDER BY id)"),
            "newer|done|-, older|error|" + std::string(kPromotionSupersededMessage));
}

// A face that stops while a promotion only waits, its delay after publishing
// or a wait between not-ready attempts, has sent eBay nothing it waits for:
// the wait ends at once, the stop has nothing left to wait for, and the job
// stays where it stood. The next start takes it up and promotes the listing.
TEST_F(EbayPromotionJobTest, AStopDuringAWaitEndsItAtOnceAndTheNextStartRunsTheJob) {
  struct Case {
    const char* name;
    bool retrying;  // the retry task's wait, not the delay after publishing
    std::string waiting;
  };
  // The whole row as job() shows it. The same text is expected before and after the stop, which
  // shows the stop wrote nothing to it.
  const std::vector<Case> cases = {
      {"the delay after publishing", false, "running|promotion_delay:30|25|<none>"},
      {"a wait between attempts", true, "running|promotion_wait:30:2|30|" + std::string(kNotReadyWaitMessage)},
  };
  const SystemTime stopped_at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = NULL");
    // The fake keeps the campaigns it made, and a run can pick up one it finds, so the last case's
    // campaign has to go.
    ebay_.delete_all_campaigns();
    app_.cloud().clear_requests();
    // Waits sleep for real here, so that only the stop can end them early.
    set_clock_override(ClockOverride{.utc = [=] { return stopped_at; }});
    {
      // A separate application handle on the same database, so that stopping it leaves the
      // fixture's own application running.
      kerbonix::testing::RecordingAppHandle face;
      if (c.retrying) {
        spawn_promotion_retry_task(face, app_.state(), listing_id(), std::string(kItemId), handed_job(),
                                   FakeEbay::not_ready_answer().body);
      } else {
        spawn_promotion_job(face, app_.state(), stored(), std::string(kItemId), context(), 30s);
      }
      // The stop must land inside the wait, so the test holds on until the row shows that the wait
      // has begun.
      ASSERT_TRUE(kerbonix::testing::spin_until([&] { return job() == c.waiting; })) << job();

      face.runtime().request_stop();
      // Returns the names of work that is still running; an empty list means the 30 s wait really
      // was cut short.
      EXPECT_EQ(face.runtime().wait_for_work_in_flight(app::kStopWorkLimit), std::vector<std::string>{})
          << "the stop waited for a promotion that only waits";
    }
    EXPECT_EQ(job(), c.waiting) << "left for the next start where it stood";
    EXPECT_EQ(ebay_.promotion_calls(), std::vector<std::string>{});
    // The row stays "running" but the flag is released, since the next start registers its own.
    EXPECT_FALSE(flag_registered(job_id()));
    EXPECT_EQ(warnings(), Json::array());

    // The next start, once the wait is over.
    set_clock_override(ClockOverride{.utc = [=] { return stopped_at + 30s; }});
    // The clock now reads 30 s later, so the wait counts as over. If it began afresh, its 30 s of
    // real sleep would outlast the 20 s limit below.
    kerbonix::testing::RecordingAppHandle next;
    resume_promotion_jobs(next, app_.state());
    next.runtime().wait_for_follow_ups(20s);
    EXPECT_EQ(job(), "done|done|100|<none>");
    EXPECT_EQ(ids(), "G1|GA1|-|-");
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(), 1u);
  }
}

// Killed after sending a create whose answer it never read: eBay made the
// campaign (or the ad), the listing has no id for it, and the job stays where
// the attempt left it. Taken up after the restart, the job finds what eBay
// made and ends done with one campaign and one ad.
TEST_F(EbayPromotionJobTest, AJobKilledAfterItsCreateWasSentMakesNothingTwice) {
  // Two places to lose an answer: on the campaign create, before an ad exists, or on the ad
  // create, with the campaign id already stored.
  struct Case {
    const char* name;
    bool campaign_lost;
  };
  move_other_sleeps();
  for (const Case c : {Case{"campaign create", true}, Case{"ad create", false}}) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = NULL");
    ebay_.delete_all_campaigns();
    // A lost answer means the fake makes the object but the caller gets a failure, so the listing
    // stays without the id.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute),
                           c.campaign_lost ? FakeEbay::lost_created_answer("/ad_campaign/G1")
                                           : FakeEbay::created_answer("/ad_campaign/G1"));
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), c.campaign_lost
                                                                     ? FakeEbay::created_answer("/ad/GA1")
                                                                     : FakeEbay::lost_created_answer("/ad/GA1"));
    // Cleared before the first attempt, so the counts at the end cover both that attempt and the
    // resumed one.
    app_.cloud().clear_requests();
    // The attempt the killed program was making.
    EXPECT_FALSE(apply_listing_promotion(app_.state(), context(), stored(), *services::shared_http_client(), kItemId));
    // "promotion_attempt:1" is the stage a job flow shows while its first attempt is under way, so
    // resuming starts the flow over.
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
         "VALUES ('left', 'promotion', 'listing', '" + id_ + "', 'running', 'promotion_attempt:1', 35, 'c', '" +
         now_text() + "')");

    resume_promotion_jobs(app_.app(), app_.state());
    app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));

    EXPECT_EQ(job(), "done|done|100|<none>");
    EXPECT_EQ(ids(), "G1|GA1|-|-");
    // One create in total over both attempts: the resumed job found the object on eBay and stored
    // its id instead of sending the create again.
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 1u);
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(), 1u);
    EXPECT_EQ(ebay_.campaigns_held().size(), 1u);
    // Checked on the fake's side too, since the listing's ids alone wouldn't reveal a duplicate.
    EXPECT_EQ(ebay_.ads_held(), (std::vector<FakeEbay::HeldAd>{{"G1", "110001", "GA1"}}));
    EXPECT_EQ(warnings(), Json::array());
  }
}

}  // namespace promotion_job_test_detail
}  // namespace kerbonix::ebay::promotion
