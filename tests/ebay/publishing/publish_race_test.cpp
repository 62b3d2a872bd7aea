// A cancel and the worker's claim meeting on one staged listing, and a listing
// staged while the worker is ending.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ebay/publishing/publish_queue.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "listings/store_updates.hpp"
#include "platform/process_tag.hpp"

namespace kerbonix {
namespace publish_race_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::PublishQueueTest;

// Plays a cancel, a worker's claim and a worker's ending against one staged listing, and checks
// that listing status, job row and worker flag agree on the outcome. Each test sets the flag in
// the shared application state by hand before acting, so staging starts no worker and the test
// decides when a claim or a worker pass happens. Only the test that lets a staged listing through
// to the end needs the scripted eBay answers.
class EbayPublishRace : public PublishQueueTest {
 public:
  EbayPublishRace() {
    ebay_.script_trading("VerifyAddFixedPriceItem", FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110001"));
  }
  // Staged with the flag held, as while a worker runs: no second one starts.
  void stage_while_a_worker_runs(const std::string& id) {
    // Must come before the command: with the flag clear, staging could start a worker that claims
    // the listing before the test acts.
    app_.state().publish_worker_running->store(true);
    ASSERT_TRUE(app_.invoke("publish_listing_now", Json{{"id", id}}));
  }
  // The running worker's own pass, on this thread.
  void run_worker() { ebay::publishing::run_publish_worker(app_.app(), app_.state()); }
};

TEST_F(EbayPublishRace, ACancelBeforeTheClaimWinsAndTheWorkerDropsTheListing) {
  stage_while_a_worker_runs(id_);
  ASSERT_TRUE(app_.invoke("cancel_publish_listing", Json{{"id", id_}}));
  run_worker();
  EXPECT_EQ(column("status"), "draft");
  EXPECT_EQ(job_of(id_), "canceled|canceled|100|Canceled by user");
  // No request at all, so the canceled listing was dropped before even the verify call.
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_TRUE(ebay_.upload_requests().empty());
  EXPECT_FALSE(app_.state().publish_worker_running->load());
}

TEST_F(EbayPublishRace, AClaimBeforeTheCancelWinsAndTheCancelSaysPublishingIsUnderWay) {
  stage_while_a_worker_runs(id_);
  // Claims directly instead of running a worker pass, so the listing stays at "publishing" while
  // the cancel arrives.
  auto claimed = listings::claim_listing_for_publishing(*app_.state().db, id_, platform::current_process_tag(),
                                                       app_.state().process_mark->name());
  // The outer result says the call worked, the inner bool whether this caller got the listing;
  // losing is false, not an error.
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(*claimed);
  auto canceled = app_.invoke("cancel_publish_listing", Json{{"id", id_}});
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message, ebay::publishing::kPublishCannotBeCanceled);
  EXPECT_EQ(column("status"), "publishing");
  // The claim moves only the listing's status; the job row still reads as staged, and the refused
  // cancel leaves it so.
  EXPECT_EQ(job_of(id_), "staged|staged|0|<none>");
  // A second claim of the same listing finds it taken.
  auto again = listings::claim_listing_for_publishing(*app_.state().db, id_, platform::current_process_tag(),
                                                     app_.state().process_mark->name());
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(EbayPublishRace, ACancelAndAClaimAtTheSameMomentHaveOneWinnerThatBothAgreeOn) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The previous round ended either claimed or canceled, so both the job and the status are
    // reset before staging again.
    exec("DELETE FROM jobs");
    exec("UPDATE listings SET status = 'draft' WHERE id = '" + id_ + "'");
    stage_while_a_worker_runs(id_);
    // Each thread writes only its own result, and both are read after the joins, so no lock is
    // needed.
    Result<bool> claimed = false;
    Result<Json> canceled = Json();
    std::thread claim([&] {
      claimed = listings::claim_listing_for_publishing(*app_.state().db, id_, platform::current_process_tag(),
                                                       app_.state().process_mark->name());
    });
    std::thread cancel([&] { canceled = app_.invoke("cancel_publish_listing", Json{{"id", id_}}); });
    claim.join();
    cancel.join();
    ASSERT_TRUE(claimed) << claimed.error();
    // Either order is valid; what must hold is that exactly one side succeeds and the rows match
    // it.
    if (*claimed) {
      ASSERT_FALSE(canceled);
      EXPECT_EQ(canceled.error().message, ebay::publishing::kPublishCannotBeCanceled);
      EXPECT_EQ(column("status"), "publishing");
      EXPECT_EQ(job_of(id_), "staged|staged|0|<none>");
    } else {
      EXPECT_TRUE(canceled) << canceled.error();
      EXPECT_EQ(column("status"), "draft");
      EXPECT_EQ(job_of(id_), "canceled|canceled|100|Canceled by user");
    }
  }
}

TEST_F(EbayPublishRace, AListingStagedAsTheWorkerEndsIsStillPublished) {
  // The worker's last selection found nothing; before it clears its flag a
  // listing is staged, which sees the flag set and starts no worker.
  stage_while_a_worker_runs(id_);
  // True means work is still staged and the flag stays set, so the worker must make another pass,
  // which run_worker then plays.
  EXPECT_TRUE(ebay::publishing::finish_publish_worker(app_.state()));
  EXPECT_TRUE(app_.state().publish_worker_running->load());
  run_worker();
  EXPECT_EQ(column("status"), "published");
  EXPECT_FALSE(app_.state().publish_worker_running->load());
}

TEST_F(EbayPublishRace, AWorkerEndingWithNothingStagedClearsItsFlag) {
  app_.state().publish_worker_running->store(true);
  // The listing is still a draft, so nothing is staged.
  EXPECT_FALSE(ebay::publishing::finish_publish_worker(app_.state()));
  EXPECT_FALSE(app_.state().publish_worker_running->load());
}

}  // namespace publish_race_test_detail
}  // namespace kerbonix
