// Ending a live listing's item through the command dispatch, against the fake
// cloud's eBay proxy and listing registry.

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

class EndCommand : public kerbonix::testing::LiveListingTest {
 protected:
  Result<Json> end() { return app_.invoke("end_listing_on_ebay", Json{{"id", id_}}); }
};

TEST_F(EndCommand, EndsTheItemAndTellsTheRegistry) {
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
  EXPECT_EQ(job("end"), "done|done|100|<none>");
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE job_type = 'end' AND finished_at IS NOT NULL"), "1");

  const auto registered = registry_.register_requests();
  ASSERT_EQ(registered.size(), 1u);
  const Json body = Json::parse(registered[0].body);
  EXPECT_EQ(body["provider_listing_id"], "110001");
  EXPECT_EQ(body["provider_status"], "Ended");
  EXPECT_EQ(body["local_listing_id"], id_);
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
  const std::vector<Case> cases = {
      {"a warning only", FakeEbay::trading_issues_answer("EndItem", {Issue{"17", "Late.", "Warning"}}), "",
       "ended", "done|done|100|<none>", "[]", R"([{"code":"17","message":"Late.","severity":"Warning"}])"},
      {"two errors", FakeEbay::trading_issues_answer(
                         "EndItem", {Issue{"1047", "Auction ended.", "Error"}, Issue{"2", "Other.", ""}}),
       "eBay end failed: 1047: Auction ended.", "published", "error|end_error|100|1047: Auction ended.",
       R"([{"code":"1047","message":"Auction ended.","severity":"Error"},{"code":"2","message":"Other.","severity":""}])",
       "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
    EXPECT_EQ(job("end"), c.job);
    EXPECT_EQ(after.ebay_errors_json, c.errors_json);
    EXPECT_EQ(after.ebay_warnings_json, c.warnings_json);
  }
  // Only the end that succeeded told the registry.
  EXPECT_EQ(registry_.register_requests().size(), 1u);
}

TEST_F(EndCommand, ACallWithoutAnAnswerIsStoredAsOneEndIssue) {
  ebay_.script_trading("EndItem", FakeResponse{200, "<EndItemResponse", "text/xml"});
  auto answer = end();
  ASSERT_FALSE(answer);
  const std::string prefix = "eBay end failed: END: ";
  ASSERT_THAT(answer.error().message, ::testing::StartsWith(prefix));
  const std::string failure = answer.error().message.substr(prefix.size());
  EXPECT_EQ(stored().ebay_errors_json,
            Json::array({Json{{"code", "END"}, {"message", failure}, {"severity", "Error"}}}).dump());
  EXPECT_EQ(stored().status, "published");
  EXPECT_EQ(job("end"), "error|end_error|100|END: " + failure);
}

}  // namespace end_command_test_detail
}  // namespace kerbonix::ebay::lifecycle
