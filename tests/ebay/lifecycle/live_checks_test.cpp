// What both lifecycle commands check before they create a job: the listing
// exists, the registry's word on its item, its status and its item id.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/lifecycle/live_listing_fixture.hpp"

namespace kerbonix::ebay::lifecycle {
namespace live_checks_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRegistry;

// Runs revising and ending through the same checks and expects the same order of refusals from
// both, with only the wording and the job type differing. A Command value carries those
// differences, and run() picks the arguments each one needs, so most tests loop over the two
// commands. The tests then look for side effects: jobs, eBay requests, registry requests and
// changes to the stored row. A refusal by these checks leaves no job behind, while a missing eBay
// connection is only found once the job exists.
struct Command {
  const char* name;
  const char* not_live;
  const char* job_type;
};
const Command kRevise{"revise_listing", "Only published listings can be revised.", "revise"};
const Command kEnd{"end_listing_on_ebay", "Only published listings can be ended.", "end"};

class LiveChecks : public kerbonix::testing::LiveListingTest {
 protected:
  LiveChecks() { add_photos(1); }
  Result<Json> run(const Command& command) {
    // Compares the pointers, not the characters. This works because the tests pass kRevise and
    // kEnd or copies of them, which keep the same pointer; a Command built with its own name text
    // might not match.
    if (command.name == kRevise.name) return app_.invoke(command.name, form());
    return app_.invoke(command.name, Json{{"id", id_}});
  }
};

// The first row is wrong in both ways, a draft without an item id, and gets the status message,
// which fixes the order. "Published" and " published" show that the status must match exactly, and
// an item id of only spaces counts as missing.
TEST_F(LiveChecks, TheStatusIsCheckedBeforeTheItemIdAndNeitherMakesAJob) {
  struct Case {
    const char* status;
    const char* item_id;  // nullptr: NULL
    bool live_status;
    bool has_item;
  };
  const Case cases[] = {
      {"draft", nullptr, false, false},   {"Published", "110001", false, true},
      {" published", "110001", false, true}, {"ended", "110001", false, true},
      {"published", nullptr, true, false}, {"posted", "   ", true, false},
  };
  for (const Command& command : {kRevise, kEnd}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + " " + c.status);
      // Empties the fake's request log, so that the checks below speak of this case only.
      app_.cloud().clear_requests();
      exec(std::string("UPDATE listings SET status = '") + c.status + "', ebay_item_id = " +
           (c.item_id ? "'" + std::string(c.item_id) + "'" : std::string("NULL")));
      auto answer = run(command);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.live_status ? "Listing is missing an eBay item ID." : command.not_live);
      EXPECT_EQ(job_count(), "0");
      EXPECT_TRUE(ebay_.trading_requests().empty());
      // Without an item there is nothing to ask the registry about.
      if (!c.has_item) {
        EXPECT_TRUE(registry_.reconcile_requests().empty());
      }
    }
  }
}

TEST_F(LiveChecks, APostedListingIsLiveToo) {
  for (const Command& command : {kRevise, kEnd}) {
    SCOPED_TRACE(command.name);
    // Set again for each command, because both run on the same listing and the first one may have
    // changed it.
    exec("UPDATE listings SET status = 'posted'");
    auto answer = run(command);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(job(command.job_type), "done|done|100|<none>");
  }
}

TEST_F(LiveChecks, AnItemTheRegistryKnowsAsEndedIsLeftAloneOnEbay) {
  registry_.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record(id_, "110001", "Ended")));
  for (const Command& command : {kRevise, kEnd}) {
    SCOPED_TRACE(command.name);
    // The first command leaves the row 'ended', which alone would get the second one refused.
    // Going back to 'published' without a verification time gives both the same start.
    exec("UPDATE listings SET status = 'published', ebay_last_verified_at = NULL");
    app_.cloud().clear_requests();
    Json form = this->form();
    form["title"] = "Not written";
    // run() would send the form as stored, so revising is called directly with the changed title.
    // The title staying "Brass lamp" then shows that the refusal comes before the edits are saved.
    auto answer = command.name == kRevise.name ? app_.invoke(command.name, form) : run(command);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, command.not_live);
    EXPECT_EQ(registry_.reconcile_requests().size(), 1u);
    // The command is refused, but the registry's word is kept: its "Ended" has become the row's
    // own 'ended'.
    EXPECT_EQ(stored().status, "ended");
    EXPECT_EQ(stored().title, "Brass lamp");
    EXPECT_TRUE(ebay_.trading_requests().empty());
    EXPECT_TRUE(ebay_.upload_requests().empty());
    EXPECT_EQ(job_count(), "0");
  }
}

TEST_F(LiveChecks, AnIdThatNamesNoListingIsNotFound) {
  const std::string too_long(ListingId::kMaxBytes + 1, 'a');
  for (const Command& command : {kRevise, kEnd}) {
    // The last id is the real one behind a space: ids are not trimmed before the lookup. The
    // overlong id gets the same message as an unknown one.
    for (const std::string& id : {std::string("no-such-listing"), std::string(), std::string("   "), too_long,
                                  " " + id_}) {
      SCOPED_TRACE(std::string(command.name) + " [" + id.substr(0, 20) + "]");
      // Revising takes a whole form with its id overwritten, while ending needs nothing but the
      // id.
      Json args = command.name == kRevise.name ? form() : Json::object();
      args["id"] = id;
      auto answer = app_.invoke(command.name, args);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
    }
  }
  EXPECT_EQ(job_count(), "0");
  EXPECT_EQ(stored().status, "published");
}

TEST_F(LiveChecks, EndingNeedsAListingOfAnEbayTemplate) {
  exec("UPDATE templates SET marketplace = 'etsy'");
  auto answer = run(kEnd);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Only eBay listings can be published right now.");

  // A listing whose template has gone: only an older database can hold one.
  exec("PRAGMA foreign_keys = OFF; UPDATE listings SET template_id = 'gone'; PRAGMA foreign_keys = ON;");
  // With the template gone the lookup finds no listing to work on, and the message is the short
  // one, without the advice to refresh the list.
  answer = run(kEnd);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing not found.");
  EXPECT_EQ(job_count(), "0");
}

TEST_F(LiveChecks, WithoutEbayConnectedTheJobClosesWhereItStopped) {
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  // The connection is also noted in the local settings, so those keys are removed along with the
  // proxy's "connected".
  exec("DELETE FROM settings WHERE key LIKE 'ebay_identity%' OR key = 'ebay_connected'");
  Json form = this->form();
  form["title"] = "Brass lamp, boxed";
  auto revised = app_.invoke("revise_listing", form);
  ASSERT_FALSE(revised);
  EXPECT_EQ(revised.error().message, "eBay is not connected. Connect eBay in Settings.");
  // Skipped silently before, the registry is not asked; the edits are saved.
  EXPECT_TRUE(registry_.reconcile_requests().empty());
  EXPECT_EQ(stored().title, "Brass lamp, boxed");
  // The job exists by now and closes as an error in the stage it had reached, "validating" here
  // and "ending" for the other command, with progress at 100 all the same.
  EXPECT_EQ(job("revise"), "error|validating|100|eBay is not connected. Connect eBay in Settings.");

  auto ended = run(kEnd);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "eBay is not connected. Connect eBay in Settings.");
  EXPECT_EQ(job("end"), "error|ending|100|eBay is not connected. Connect eBay in Settings.");
  // The failed end leaves the listing live, since eBay was never asked.
  EXPECT_EQ(stored().status, "published");
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

}  // namespace live_checks_test_detail
}  // namespace kerbonix::ebay::lifecycle
