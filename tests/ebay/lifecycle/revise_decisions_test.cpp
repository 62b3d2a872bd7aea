// How a revise shares the listing with other writers: it writes under the
// listing's write lock and honours the form's loaded time, and the upload's
// background progress updates never undo a later state of the job.

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/write_retry.hpp"
#include "ebay/lifecycle/live_listing_fixture.hpp"
#include "ebay/lifecycle/upload_progress.hpp"
#include "jobs/job_store.hpp"
#include "services/app_state.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::ebay::lifecycle {
namespace revise_decisions_test_detail {

class ReviseSharing : public kerbonix::testing::LiveListingTest {
 protected:
  ReviseSharing() { add_photos(1); }
};

TEST_F(ReviseSharing, AFormLoadedBeforeTheLastWriteIsRefusedAndTheJobCloses) {
  Json form = this->form();
  form["title"] = "Brass lamp, boxed";
  form["ifUpdatedAt"] = "2000-01-01T00:00:00+00:00";
  auto answer = app_.invoke("revise_listing", form);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(job("revise"), "error|validating|100|Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(stored().title, "Brass lamp");
  EXPECT_TRUE(ebay_.upload_requests().empty());

  // The time the form was loaded with passes.
  form["ifUpdatedAt"] = stored().updated_at;
  ASSERT_TRUE(app_.invoke("revise_listing", form));
  EXPECT_EQ(stored().title, "Brass lamp, boxed");
}

TEST_F(ReviseSharing, TheEditsWaitForTheListingsWriteLock) {
  Json form = this->form();
  form["title"] = "Brass lamp, boxed";
  auto lock = db::listing_write_lock(*app_.state().listing_write_locks, listing_id());
  std::unique_lock held(*lock);
  auto revised = std::async(std::launch::async, [this, form] { return app_.invoke("revise_listing", form); });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return job("revise") != "<no row>"; }));
  // While another writer holds the lock the edits stay out.
  EXPECT_FALSE(kerbonix::testing::spin_until([&] { return stored().title != "Brass lamp"; },
                                             std::chrono::milliseconds(300)));
  held.unlock();
  auto answer = revised.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(stored().title, "Brass lamp, boxed");

  // The row is read again once the lock is held: a form loaded before the
  // other writer's change is refused.
  Json stale_form = this->form();
  stale_form["title"] = "Brass lamp, stale";
  stale_form["ifUpdatedAt"] = stored().updated_at;
  held.lock();
  auto stale = std::async(std::launch::async, [this, stale_form] { return app_.invoke("revise_listing", stale_form); });
  ASSERT_TRUE(kerbonix::testing::spin_until(
      [&] { return text("SELECT count(*) FROM jobs WHERE job_type = 'revise'") == "2"; }));
  exec("UPDATE listings SET updated_at = '2031-01-01T00:00:00+00:00'");
  held.unlock();
  auto refused = stale.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(stored().title, "Brass lamp, boxed");
  EXPECT_EQ(job("revise"), "error|validating|100|Listing has changed since it was loaded. Please refresh.");
}

TEST(ReviseUploadProgress, RunsFromTenToSeventyRoundingHalvesUp) {
  struct Case {
    std::size_t uploaded, total;
    std::int64_t progress;
  };
  const Case cases[] = {{1, 8, 18}, {3, 8, 33}, {8, 8, 70}, {1, 12, 15}, {2, 12, 20}, {12, 12, 70}, {0, 0, 70}};
  for (const auto& c : cases) {
    EXPECT_EQ(revise_upload_progress(c.uploaded, c.total), c.progress) << c.uploaded << "/" << c.total;
  }
}

}  // namespace revise_decisions_test_detail
}  // namespace kerbonix::ebay::lifecycle
