// The campaign list command as the front end calls it: the marketing scope
// short-cut, the 15-minute cache of each eBay environment on a moved clock,
// and a failed fetch falling back to an older stored list.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::api {
namespace {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;

// Runs the list_ebay_campaigns command through the app, with eBay's answers scripted on a fake and
// the time moved by hand. campaigns_page builds an answer to script and listed builds the text the
// command should give for the same ids, so one id list describes both sides. A page's total
// defaults to its number of ids, which makes it the whole list; a larger total makes the command
// ask for another page. The tests count campaign requests to tell a stored list from a fetched
// one, and read the settings rows to see what was kept.
ScriptedAnswer campaigns_page(std::vector<std::string> ids, std::optional<std::int64_t> total = std::nullopt) {
  Json campaigns = Json::array();
  for (const auto& id : ids) campaigns.push_back({{"campaignId", id}, {"campaignName", "Name " + id}});
  return {FakeEbay::campaigns_answer(campaigns, total ? total : std::optional<std::int64_t>(ids.size())), {}};
}

// Both the command's answer and the stored setting are compared with this text, so ids must be
// given in the order eBay listed them. funding_model is empty because campaigns_page sends none.
std::string listed(std::vector<std::string> ids) {
  Json out = Json::array();
  for (const auto& id : ids) out.push_back({{"campaign_id", id}, {"campaign_name", "Name " + id}, {"funding_model", ""}});
  return out.dump();
}

// Members are built in the order they are declared: the clock is fixed before the app starts, and
// the fake needs the app's cloud, so it has to come after the app.
class CampaignListCommand : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbay ebay{app.cloud()};

  // Tests start with a connected seller; one that needs another state scripts its own status
  // afterwards.
  void SetUp() override {
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  }

  db::Pool& pool() { return *app.state().db; }
  void put(std::string_view key, std::string_view value) {
    ASSERT_TRUE(services::write_setting_value(pool(), key, value));
  }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  // Gives the answer as JSON text and passes an error on, so callers can write
  // value_or("(failed)") and see a failure as a plain mismatch.
  Result<std::string> list() {
    auto answer = app.invoke("list_ebay_campaigns", Json::object());
    if (!answer) return fail(std::move(answer.error()));
    return answer->dump();
  }
};

// The account is disconnected on purpose. A setting that gets past the short-cut must then fail
// with the not-connected message, while one that stops there gives [] with no request to the
// cloud, so the two ways can't be mixed up. The word is trimmed first, but its case counts.
TEST_F(CampaignListCommand, OnlyTheExactWordFalseSkipsEverything) {
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  ebay.script_campaigns({campaigns_page({"C1"})});
  struct Case {
    std::optional<std::string> granted;
    bool empty_at_once;
  };
  const std::vector<Case> cases = {{"false", true},  {" false\t", true}, {std::nullopt, false},
                                   {"False", false}, {"true", false},    {"no", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.granted.value_or("(missing)"));
    app.cloud().clear_requests();
    // Settings last across the loop, so the missing case has to delete the value the case before
    // it stored.
    if (c.granted) put(kMarketingScopeGrantedKey, *c.granted);
    else ASSERT_TRUE(services::delete_setting_value(pool(), kMarketingScopeGrantedKey));
    auto answer = list();
    if (c.empty_at_once) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, "[]");
      EXPECT_EQ(app.cloud().request_count(), 0u);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, "eBay is not connected. Connect eBay in Settings.");
    }
    // Neither way may leave a cache row: an empty list stored here would be served as fresh once
    // the scope is granted.
    EXPECT_TRUE(ebay.campaign_requests().empty());
    for (auto key : {kCampaignsCacheSandboxKey, kCampaignsCacheSandboxCheckedAtKey, kCampaignsCacheProductionKey,
                     kCampaignsCacheProductionCheckedAtKey}) {
      EXPECT_EQ(setting(key), std::nullopt) << key;
    }
  }
}

TEST_F(CampaignListCommand, AStoredListIsServedForFifteenMinutesThenFetchedAgain) {
  ebay.script_campaigns({campaigns_page({"C1"}), campaigns_page({"C2", "C3"})});
  ASSERT_EQ(list().value_or("(failed)"), listed({"C1"}));
  EXPECT_EQ(setting(kCampaignsCacheSandboxKey), listed({"C1"}));
  EXPECT_EQ(setting(kCampaignsCacheSandboxCheckedAtKey), clock.text());

  struct Step {
    std::chrono::milliseconds advance;
    std::string listed;
    std::size_t requests;
  };
  // The advances add up to ages of 899 s, 900 s and 900.001 s. Serving the stored list doesn't
  // renew its time: had the first step done so, the last would find a list 1.001 s old and send no
  // request. The request count includes the first fetch.
  const std::vector<Step> steps = {
      {899s, listed({"C1"}), 1},
      {1s, listed({"C1"}), 1},  // exactly 900000 ms: still fresh
      {1ms, listed({"C2", "C3"}), 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.advance.count());
    clock.advance(step.advance);
    EXPECT_EQ(list().value_or("(failed)"), step.listed);
    EXPECT_EQ(ebay.campaign_requests().size(), step.requests);
  }
  EXPECT_EQ(setting(kCampaignsCacheSandboxKey), listed({"C2", "C3"}));
  EXPECT_EQ(setting(kCampaignsCacheSandboxCheckedAtKey), clock.text());

  // A time stamped later than now (a clock moved back) is stale.
  clock.advance(-1min);
  // The stored time now lies a minute ahead, so the list's age is negative. A check for "at most
  // 15 minutes" alone would pass it and return C2 and C3.
  ebay.script_campaigns({campaigns_page({"C4"})});
  EXPECT_EQ(list().value_or("(failed)"), listed({"C4"}));
  EXPECT_EQ(ebay.campaign_requests().size(), 3u);
}

TEST_F(CampaignListCommand, EachEnvironmentKeepsItsOwnList) {
  // The answers are used in order, so the production call has to come first to receive P1.
  ebay.script_campaigns({campaigns_page({"P1"}), campaigns_page({"S1"})});
  put("ebay_sandbox", "false");
  EXPECT_EQ(list().value_or("(failed)"), listed({"P1"}));
  EXPECT_EQ(ebay.campaign_requests().back().header("X-EBAY-Sandbox"), "false");
  EXPECT_EQ(setting(kCampaignsCacheProductionKey), listed({"P1"}));
  EXPECT_EQ(setting(kCampaignsCacheProductionCheckedAtKey), clock.text());
  EXPECT_EQ(setting(kCampaignsCacheSandboxKey), std::nullopt);

  put("ebay_sandbox", "true");
  EXPECT_EQ(list().value_or("(failed)"), listed({"S1"}));
  EXPECT_EQ(ebay.campaign_requests().back().header("X-EBAY-Sandbox"), "true");
  EXPECT_EQ(setting(kCampaignsCacheSandboxKey), listed({"S1"}));
  // Fetching for the sandbox leaves the production row alone, which the last call of this test
  // relies on.
  EXPECT_EQ(setting(kCampaignsCacheProductionKey), listed({"P1"}));

  // Back in production the stored list is still fresh: no request.
  put("ebay_sandbox", "false");
  EXPECT_EQ(list().value_or("(failed)"), listed({"P1"}));
  EXPECT_EQ(ebay.campaign_requests().size(), 2u);

  // Clears both environments, though the setting names production at this point.
  clear_ebay_campaign_caches(pool());
  for (auto key : {kCampaignsCacheSandboxKey, kCampaignsCacheSandboxCheckedAtKey, kCampaignsCacheProductionKey,
                   kCampaignsCacheProductionCheckedAtKey}) {
    EXPECT_EQ(setting(key), std::nullopt) << key;
  }
}

TEST_F(CampaignListCommand, AFailedPageServesAnOlderListOrFailsWithItsMessage) {
  // The first page claims a total of 2 but carries one campaign, so the command asks for a second
  // page and meets the 503.
  const std::vector<ScriptedAnswer> failing = {campaigns_page({"N1"}, 2),
                                               {FakeResponse{503, "eBay is down"}, {}}};
  const std::string message = "List campaigns failed (503 Service Unavailable): eBay is down";

  // Nothing stored: the failure, and nothing from the first page is kept.
  ebay.script_campaigns(failing);
  auto answer = list();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, message);
  // Two requests show that the first page had been read when the fetch failed.
  EXPECT_EQ(ebay.campaign_requests().size(), 2u);
  EXPECT_EQ(setting(kCampaignsCacheSandboxKey), std::nullopt);
  EXPECT_EQ(setting(kCampaignsCacheSandboxCheckedAtKey), std::nullopt);

  // A list stored three days ago stands in for the failure and stays as it was.
  const std::string old_time = format_timestamp_rfc3339(clock.now() - std::chrono::days{3});
  put(kCampaignsCacheSandboxKey, listed({"OLD"}));
  put(kCampaignsCacheSandboxCheckedAtKey, old_time);
  ebay.script_campaigns(failing);
  EXPECT_EQ(list().value_or("(failed)"), listed({"OLD"}));
  // The old time is kept, so the list still counts as stale and the next call asks eBay again.
  EXPECT_EQ(setting(kCampaignsCacheSandboxCheckedAtKey), old_time);

  // A fresh list that does not read fails without asking eBay.
  put(kCampaignsCacheSandboxCheckedAtKey, clock.text());
  // The entry lacks campaign_name, which the error names. The stored time alone decides that the
  // list is fresh, so an unreadable one isn't replaced by a fetch.
  put(kCampaignsCacheSandboxKey, R"([{"campaign_id":"C"}])");
  const std::size_t before = ebay.campaign_requests().size();
  auto unreadable = list();
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message.find("campaign_name"), std::string::npos) << unreadable.error().message;
  EXPECT_EQ(ebay.campaign_requests().size(), before);
}

}  // namespace
}  // namespace kerbonix::ebay::api
