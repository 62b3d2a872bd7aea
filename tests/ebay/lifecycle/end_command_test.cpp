// Ending a live listing's item through the command dispatch, against the fake
// cloud's eBay proxy and listing registry.

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/lifecycle/live_listing_fixture.hpp"

namespace kerbonix::ebay::lifecycle {
namespace end_command_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using ::testing::HasSubstr;

// Sends "end_listing_on_ebay" through the app's dispatch and checks the traces it leaves: the
// EndItem request, the stored row, the newest "end" job and what the registry is told. A test
// either keeps the fixture's accepting EndItem reply or scripts its own, calls end(), and then
// reads these back through the fixture's helpers. The reply decides the outcome: success or a
// warning ends the listing, an error keeps it published, and code 1047 ends it even when the
// command itself fails. The table tests reuse one listing for all their cases, so they put the
// status back to 'published' before each call.
class EndCommand : public kerbonix::testing::LiveListingTest {
 protected:
  Result<Json> end() { return app_.invoke("end_listing_on_ebay", Json{{"id", id_}}); }
};

TEST_F(EndCommand, EndsTheItemAndTellsTheRegistry) {
  // The padded id tells apart its two uses: EndItem carries " 110001 " with its spaces, while the
  // registry gets "110001". The old error in the row shows that a successful end clears it to
  // "[]".
  exec("UPDATE listings SET ebay_item_id = ' 110001 ', ebay_site_id = 3, ebay_errors_json = '[{\"code\":\"1\"}]'");
  const std::size_t changes_before = events("listings:changed");
  auto answer = end();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  const auto calls = ebay_.trading_requests("EndItem");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header("X-EBAY-API-SITEID"), "3");
  // The item id goes as stored; the reason is fixed.
  EXPECT_THAT(calls[0].body, HasSubstr("<ItemID> 110001 </ItemID>"));
  EXPECT_THAT(calls[0].body, HasSubstr("<EndingReason>NotAvailable</EndingReason>"));

  const listings::Listing after = stored();
  EXPECT_EQ(after.status, "ended");
  EXPECT_EQ(after.ebay_errors_json, "[]");
  EXPECT_EQ(after.ebay_warnings_json, "[]");
  // The four parts are status, stage, progress and error, so this job finished at 100 with no
  // error stored.
  EXPECT_EQ(job("end"), "done|done|100|<none>");
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE job_type = 'end' AND finished_at IS NOT NULL"), "1");

  const auto registered = registry_.register_requests();
  ASSERT_EQ(registered.size(), 1u);
  const Json body = Json::parse(registered[0].body);
  EXPECT_EQ(body["provider_listing_id"], "110001");
  EXPECT_EQ(body["provider_status"], "Ended");
  EXPECT_EQ(body["local_listing_id"], id_);
  // Only a rise is required, since the command may announce the row more than once on its way from
  // job to ended listing.
  EXPECT_GT(events("listings:changed"), changes_before);
}

TEST_F(EndCommand, EbaysErrorsKeepTheListingLiveAndWarningsDoNot) {
  using Issue = FakeEbay::TradingIssue;
  struct Case {
    const char* what;
    FakeResponse reply;
    const char* message;  // empty: ended
    const char* status;
    const char* job;
    const char* errors_json;
    const char* warnings_json;
  };
  // An issue without a severity is filed as an error: code 2 lands in the errors list beside 37.
  // Both are stored in eBay's order, but only the first, 37, is quoted in the message and in the
  // job.
  const std::vector<Case> cases = {
      {"a warning only", FakeEbay::trading_issues_answer("EndItem", {Issue{"17", "Late.", "Warning"}}), "",
       "ended", "done|done|100|<none>", "[]", R"([{"code":"17","message":"Late.","severity":"Warning"}])"},
      {"two errors", FakeEbay::trading_issues_answer(
                         "EndItem", {Issue{"37", "Bad input.", "Error"}, Issue{"2", "Other.", ""}}),
       "eBay end failed: 37: Bad input.", "published", "error|end_error|100|37: Bad input.",
       R"([{"code":"37","message":"Bad input.","severity":"Error"},{"code":"2","message":"Other.","severity":""}])",
       "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the status is put back. The warning stored by the first case is still in the row when
    // the second starts, so its expected "[]" also shows that a failed end replaces the old
    // warnings.
    exec("UPDATE listings SET status = 'published'");
    ebay_.script_trading("EndItem", c.reply);
    auto answer = end();
    if (std::string_view(c.message).empty()) {
      ASSERT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.message);
    }
    const listings::Listing after = stored();
    EXPECT_EQ(after.status, c.status);
    // job() reads the newest row of the type, so each pass sees the job of its own call and not
    // the one before.
    EXPECT_EQ(job("end"), c.job);
    EXPECT_EQ(after.ebay_errors_json, c.errors_json);
    EXPECT_EQ(after.ebay_warnings_json, c.warnings_json);
  }
  // Only the end that succeeded told the registry.
  EXPECT_EQ(registry_.register_requests().size(), 1u);
}

// eBay's "already closed" (1047) says the item has ended: the end asked for,
// recorded as a successful end records it, whatever else the answer holds;
// eBay's other errors still fail the command.
TEST_F(EndCommand, AnItemEbaySaysIsAlreadyClosedIsRecordedAsEnded) {
  using Issue = FakeEbay::TradingIssue;
  // eBay sends 1047 as an Error, yet the row is expected to hold it as a Warning, because the
  // outcome it reports is the one asked for.
  const Issue closed{"1047", "The auction has already been closed.", "Error"};
  const std::string closed_warning =
      R"({"code":"1047","message":"The auction has already been closed.","severity":"Warning"})";
  // eBay's other error fails the end, and the seller is told the listing is
  // marked ended all the same, not left to think the item still live.
  const char* const kEndedBesideBadInput =
      "eBay end failed: 37: Bad input. eBay also says item 110001 has already ended, so the listing is now marked "
      "ended.";
  // Puts 1047 in place 101, behind a hundred ordinary errors. It must still mark the listing ended
  // and add its sentence to the message, although no warning is stored for it in that case.
  std::vector<Issue> many_then_closed(100, Issue{"37", "Bad input.", "Error"});
  many_then_closed.push_back(closed);
  struct Case {
    const char* what;
    FakeResponse reply;
    const char* message;  // empty: the command succeeds
    const char* job;
    std::optional<std::string> errors_json;  // unset: not looked at
    std::string warnings_json;
  };
  // In the second case eBay sends 37, 1047, 17. The errors keep 37 alone, and the warnings become
  // 17 and then 1047: the converted issue goes after eBay's own warnings, not in its original
  // place.
  const std::vector<Case> cases = {
      {"eBay's answer", FakeEbay::ended_item_answer("EndItem"), "", "done|done|100|<none>", "[]",
       "[" + closed_warning + "]"},
      {"beside another error and a warning",
       FakeEbay::trading_issues_answer("EndItem", {Issue{"37", "Bad input.", "Error"}, closed,
                                                   Issue{"17", "Late.", "Warning"}}),
       kEndedBesideBadInput, "error|end_error|100|37: Bad input.",
       R"([{"code":"37","message":"Bad input.","severity":"Error"}])",
       R"([{"code":"17","message":"Late.","severity":"Warning"},)" + closed_warning + "]"},
      {"past the errors kept", FakeEbay::trading_issues_answer("EndItem", many_then_closed),
       kEndedBesideBadInput, "error|end_error|100|37: Bad input.", std::nullopt, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A listing left 'ended' by the previous case would be refused before eBay is asked. Clearing
    // ebay_ended_item_id makes the later check prove that this call wrote it.
    exec("UPDATE listings SET status = 'published', ebay_ended_item_id = NULL, ebay_errors_json = '[]'");
    ebay_.script_trading("EndItem", c.reply);
    // The fake keeps the requests of earlier cases, so the count is taken afresh for each one.
    const std::size_t told_before = registry_.register_requests().size();

    ::testing::internal::CaptureStderr();
    auto answer = end();
    // Closes the capture before the first ASSERT, which could otherwise leave the test with stderr
    // still redirected.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (std::string_view(c.message).empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.message);
    }
    const listings::Listing after = stored();
    // Checked outside the branches above: the listing is ended whether the command succeeded or
    // failed beside another error.
    EXPECT_EQ(after.status, "ended");
    EXPECT_EQ(after.ebay_ended_item_id, "110001");
    EXPECT_EQ(job("end"), c.job);
    if (c.errors_json) {
      EXPECT_EQ(after.ebay_errors_json, *c.errors_json);
    }
    EXPECT_EQ(after.ebay_warnings_json, c.warnings_json);
    // The last case stores no warning, so its log is not checked.
    if (c.warnings_json != "[]") {
      EXPECT_THAT(logged, HasSubstr("[ebay][end-warning] listing=" + id_ +
                                    " Warning 1047: The auction has already been closed.\n"));
    }

    const auto told = registry_.register_requests();
    // The registry hears of the end exactly once per call, also when the command answers with an
    // error.
    ASSERT_EQ(told.size(), told_before + 1);
    const Json body = Json::parse(told.back().body);
    EXPECT_EQ(body["provider_listing_id"], "110001");
    EXPECT_EQ(body["provider_status"], "Ended");
  }
}

TEST_F(EndCommand, ACallWithoutAnAnswerIsStoredAsOneEndIssue) {
  // A 200 reply whose XML breaks off inside the root tag: the call went through, but there is
  // nothing to read a result from.
  ebay_.script_trading("EndItem", FakeResponse{200, "<EndItemResponse", "text/xml"});
  auto answer = end();
  ASSERT_FALSE(answer);
  const std::string prefix = "eBay end failed: END: ";
  ASSERT_THAT(answer.error().message, ::testing::StartsWith(prefix));
  // The wording of the read failure is not fixed here. It is cut out of the message, and the row
  // and the job must then repeat the same text under the code "END".
  const std::string failure = answer.error().message.substr(prefix.size());
  EXPECT_EQ(stored().ebay_errors_json,
            Json::array({Json{{"code", "END"}, {"message", failure}, {"severity", "Error"}}}).dump());
  // Nothing in the reply says the item ended, so the listing stays live and the end can be asked
  // for again.
  EXPECT_EQ(stored().status, "published");
  EXPECT_EQ(job("end"), "error|end_error|100|END: " + failure);
}

}  // namespace end_command_test_detail
}  // namespace kerbonix::ebay::lifecycle
