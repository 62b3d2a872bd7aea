// Publishing through `kerbonix invoke`, as a script would: the command answers,
// and the program stays until the publishing worker it started has stored the
// outcome, so the script finds it when invoke returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_registry.hpp"

namespace kerbonix {
namespace invoke_publish_test_detail {

namespace fs = std::filesystem;
using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRegistry;
using kerbonix::testing::FakeResponse;

// Drives publishing, refusal, cancellation and resumption by running the program against a fake
// cloud, then reads the outcome from the listing and job rows and from the requests the fakes
// recorded. A test first makes its listings, which also prepares the data folder, then writes rows
// straight into the database to set a starting state, scripts the fakes' answers where calls are
// expected, and runs one command. The fakes share one cloud object, whose address the data folder
// is given, so the cloud must be built before them.
class InvokePublish : public kerbonix::testing::ProgramFixture {
 protected:
  InvokePublish() : ProgramFixture("kerbonix-invoke-publish") {}

  // A started data folder pointing at the fake cloud, holding one listing
  // complete enough to publish; answers its id.
  std::string ready_listing() {
    // Several listings may be made in one test, as the resume test does with three; the flag keeps
    // the second and third call from setting the folder up again.
    if (!prepared_) prepare_data_folder();
    return add_ready_listing();
  }

  void prepare_data_folder() {
    prepared_ = true;
    start_data_folder_at(cloud_.base_url());
  }

  std::string add_ready_listing() {
    const std::string id = create_default_listing();
    make_ready_to_publish(id);
    // File name, photo id and hash all carry the listing id, so photos of several listings in one
    // folder never collide.
    const fs::path photo = root_ / ("lamp-" + id + ".jpg");
    std::ofstream(photo, std::ios::binary) << "jpeg bytes of " << id;
    exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('p-" + id + "', '" +
         id + "', '" + photo.string() + "', 'h-" + id + "', 0, '2026-01-01T00:00:00Z')");
    return id;
  }

  bool prepared_ = false;
  FakeCloud cloud_;
  FakeEbay ebay_{cloud_};
  FakeRegistry registry_{cloud_};
};

TEST_F(InvokePublish, InvokeReturnsWithTheWorkersOutcomeStored) {
  const std::string id = ready_listing();
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  ebay_.script_trading("VerifyAddFixedPriceItem", FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
  // eBay takes its time: the command has answered long before.
  ebay_.script_trading("AddFixedPriceItem",
                       {{FakeEbay::added_item_answer("AddFixedPriceItem", "110001"), std::chrono::milliseconds(500)}});
  registry_.on_register(FakeResponse{200, R"({"ok":true})"});

  // The scripted eBay answer takes 500 ms, and run gives its outcome with the exit status. The
  // queries below therefore need no polling: a program that left before its worker had finished
  // would fail them.
  const Outcome published = run({"invoke", "publish_listing_now", Json{{"id", id}}.dump()});
  EXPECT_EQ(published.status, 0) << published.err;
  EXPECT_EQ(published.out, "null\n");
  // Joining with || gives NULL in SQL when either side is NULL, so a published status without a
  // stored item id cannot pass.
  EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'"), "published|110001");
  EXPECT_EQ(text("SELECT status || '|' || stage FROM jobs WHERE job_type = 'publish' AND entity_id = '" + id + "'"),
            "done|done");
  EXPECT_EQ(registry_.register_requests().size(), 1u);
}

TEST_F(InvokePublish, ALiveListingIsRefusedWithTheMessage) {
  const std::string id = ready_listing();
  // The live state is written directly, without a publishing run, so the fake has recorded no
  // trading call before the command.
  exec("UPDATE listings SET status = 'published', ebay_item_id = '110001' WHERE id = '" + id + "'");
  const Outcome refused = run({"invoke", "publish_listing_now", Json{{"id", id}}.dump()});
  EXPECT_EQ(refused.status, 1);
  // Start-up may say something of its own first.
  EXPECT_TRUE(refused.err.ends_with(
      "This listing is already live on eBay. Revise it, or end it before publishing again.\n"))
      << refused.err;
  // The refusal has to come before eBay is asked anything, not from an answer of eBay's.
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

TEST_F(InvokePublish, AStagedListingIsCanceledBackToDraft) {
  const std::string id = ready_listing();
  // The staged job is a running window's, as when the user cancels from a
  // script while the window publishes.
  std::string address;
  // Port 0 lets the system pick a free port, so parallel runs do not clash. The staged rows are
  // written only after the first line of output has been read.
  const pid_t window = start_reading_first_line({"serve", "--port", "0"}, address, "serve-stderr");
  ASSERT_FALSE(address.empty()) << read_file(root_ / "serve-stderr");
  struct Stop {
    std::function<void()> stop;
    // Runs however the test body is left, and before the fixture's members are destroyed, so the
    // serve process does not outlive the data it works on.
    ~Stop() { stop(); }
  } stop_window{[this, window] { stop(window); }};
  // Listing and job are staged together because the cancel is checked on both: the listing returns
  // to draft, the job ends as canceled.
  exec("UPDATE listings SET status = 'publish_staged' WHERE id = '" + id + "'");
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
       " VALUES ('j1', 'publish', 'listing', '" + id + "', 'staged', 'staged', 0, 'c', 'u')");
  const Outcome canceled = run({"invoke", "cancel_publish_listing", Json{{"id", id}}.dump()});
  EXPECT_EQ(canceled.status, 0) << canceled.err;
  EXPECT_EQ(text("SELECT status FROM listings WHERE id = '" + id + "'"), "draft");
  EXPECT_EQ(text("SELECT status || '|' || error FROM jobs WHERE id = 'j1'"), "canceled|Canceled by user");
}

TEST_F(InvokePublish, ThreeListingsLeftStagedGoOutInOneAddItemsCallOnResume) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(ready_listing());
    // Gives the listings distinct times one second apart, 00:00:00 to 00:00:02 for i from 0 to 2,
    // in the order the message ids are expected below.
    exec("UPDATE listings SET status = 'publish_staged', updated_at = '2026-01-01T00:00:0" + std::to_string(i) +
         ".000+00:00' WHERE id = '" + ids.back() + "'");
  }
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  ebay_.script_trading("AddItems", FakeEbay::add_items_answer({{ids[0], "201"}, {ids[1], "202"}, {ids[2], "203"}}));
  registry_.on_register(FakeResponse{200, R"({"ok":true})"});

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  // Counts trading calls of whatever name, so a separate verify or single-item call beside
  // AddItems would fail here too.
  ASSERT_EQ(ebay_.trading_requests().size(), 1u);
  EXPECT_EQ(FakeEbay::message_ids(ebay_.trading_requests("AddItems").at(0)), ids);
  for (int i = 0; i < 3; ++i) {
    // Ties each listing to its own answer: i = 0 must hold 201 and i = 2 must hold 203, so swapped
    // item ids show.
    EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + ids[i] + "'"),
              "published|20" + std::to_string(i + 1));
  }
}

}  // namespace invoke_publish_test_detail
}  // namespace kerbonix
