// One promotion run for a listing against the fake Marketing API: the early
// checks and refusals, the calls of a first run and of a second one, the
// priority campaign's paths, turning promotions off, and two runs at once for
// one listing creating one campaign.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/promotion/promotion_engine.hpp"
#include "ebay/promotion/promotion_fixture.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {
namespace promotion_engine_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;

// Expected calls are written as method and path, the form promotion_calls() reports, without the
// query.
const std::string kCreate = "POST /sell/marketing/v1/ad_campaign";
// eBay's look-up of a campaign by its name, before any campaign is made.
const std::string kFind = "GET /sell/marketing/v1/ad_campaign/get_campaign_by_name";
// Creating an ad and updating a campaign or its ads are all POSTs below the campaign's path, so
// one helper covers them.
std::string call(std::string_view campaign, std::string_view operation) {
  return "POST /sell/marketing/v1/ad_campaign/" + std::string(campaign) + "/" + std::string(operation);
}
// eBay's ads of a campaign, filtered by the listing.
std::string find_ad(std::string_view campaign) {
  // The path is the same as for creating an ad; just the method tells the two apart in a call
  // list.
  return "GET /sell/marketing/v1/ad_campaign/" + std::string(campaign) + "/ad";
}

// Holds the ways to start a run and the scripted answers shared by the tests. The ids a run saves
// stay in the database, so a second run() in the same test continues from the first one's result.
class EbayPromotionRun : public kerbonix::testing::PromotionListingTest {
 protected:
  // stored() is read again on each call, so a run sees the ids and settings left by earlier runs
  // and by exec().
  Result<void> run(std::string_view item_id = kItemId) {
    return apply_listing_promotion(app_.state(), context(), stored(), *services::shared_http_client(), item_id);
  }
  // Takes the listing from the caller instead, which lets a test hand over a copy that is out of
  // date by the time the run works on it.
  Result<void> run_with(const listings::Listing& listing) {
    return apply_listing_promotion(app_.state(), context(), listing, *services::shared_http_client(), kItemId);
  }
  // The content doesn't matter to these tests; they look at whether the settings are still there
  // afterwards.
  void put_campaign_caches() {
    for (const char* key : {"ebay_campaigns_cache_production", "ebay_campaigns_cache_sandbox"}) {
      app_.put_setting(key, std::string("[]"));
    }
  }
  // True while both settings exist, so a false result means at least one of them was removed.
  bool campaign_caches_kept() {
    return app_.setting("ebay_campaigns_cache_production") && app_.setting("ebay_campaigns_cache_sandbox");
  }
  // Answers for every route a run for campaigns G1 (general) and P1 (priority) may call.
  void script_marketing_ok() {
    const Json ok = Json::array({Json{{"listingId", "110001"}, {"statusCode", 200}}});
    // Campaign creations take these two answers in order, whichever kind is asked for: the first
    // gets G1, the second P1. That fits a run that creates the general campaign before the
    // priority one. A test that creates a priority campaign alone has to script this route again.
    // The slash after P1 also checks that the id is read past it.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute),
                           {{FakeEbay::created_answer("https://api.ebay.test/sell/marketing/v1/ad_campaign/G1"), {}},
                            {FakeEbay::created_answer("https://api.ebay.test/sell/marketing/v1/ad_campaign/P1/"), {}}});
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeEbay::created_answer("/ad_campaign/G1/ad/GA1"));
    ebay_.script_marketing(FakeEbay::campaign_route("P1", "ad"), FakeEbay::created_answer("/ad_campaign/P1/ad/PA1"));
    // A 204 has no body, so this update must count as done without anything to parse.
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "update_ad_rate_strategy"), FakeResponse{204, ""});
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id"), FakeEbay::bulk_answer(ok));
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "bulk_delete_ads_by_listing_id"), FakeEbay::bulk_answer(ok));
    ebay_.script_marketing(FakeEbay::campaign_route("P1", "update_campaign_budget"), FakeResponse{204, ""});
    ebay_.script_marketing(FakeEbay::campaign_route("P1", "update_bidding_strategy"), FakeResponse{204, ""});
    ebay_.script_marketing(FakeEbay::campaign_route("P1", "bulk_update_ads_status_by_listing_id"),
                           FakeEbay::bulk_answer(ok));
  }
  // Index 0 is the oldest request still in the log, so tests that compare a later run clear the
  // log first. With too few requests the check fails and a null value comes back instead of a read
  // past the end.
  Json body_of(const std::string& route, std::size_t index = 0) {
    const auto sent = ebay_.marketing_requests(route);
    EXPECT_GT(sent.size(), index) << route;
    return sent.size() > index ? Json::parse(sent[index].body) : Json();
  }
};

// Each case resets the listing, applies its own change and runs once. The cases also fix the order
// of the checks: a blank item id ends the run with success even though the marketplace is blank
// too, and a missing marketplace is reported before a missing currency, both even when no
// promotion is on.
TEST_F(EbayPromotionRun, EarlyChecksAndRefusals) {
  struct Case {
    const char* name;
    // Null marks a rate case, where name is itself the rate put into the SQL.
    const char* update;  // SQL SET clause on the listing
    // What counts as withheld is the text "false" after trimming, so " false\t" refuses while
    // "FALSE", "0" and an absent setting do not. The refusal comes after the check for work to do:
    // with no ad id and the promotion off, "false" still succeeds.
    std::optional<std::string> scope;
    std::string item_id;
    std::optional<std::string> message;  // none: success
  };
  std::vector<Case> cases = {
      {"blank item id", "ebay_marketplace_id = ''", "false", " \t", std::nullopt},
      {"marketplace before currency", "ebay_marketplace_id = '  ', ebay_currency = ''", "true", "110001",
       "Missing marketplace ID for promotions."},
      {"blank currency", "ebay_currency = ' '", "true", "110001", "Missing currency for promotions."},
      {"nothing to do", "ebay_promotion_general_enabled = 0", "false", "110001", std::nullopt},
      {"scope withheld, ids only", "ebay_promotion_general_ad_id = 'A'", " false\t", "110001",
       "Promotions need refreshed eBay authorization. Reconnect eBay in Settings to enable marketing scope."},
      {"scope in capitals is no refusal", "ebay_promotion_general_ad_id = 'A'", "FALSE", "110001", std::nullopt},
      {"scope 0 is no refusal", "ebay_promotion_general_ad_id = 'A'", "0", "110001", std::nullopt},
      {"scope missing is no refusal", "ebay_promotion_general_ad_id = 'A'", std::nullopt, "110001", std::nullopt},
  };
  const std::string bad_rate(kInvalidGeneralRateMessage);
  // 1e10 and 100.5 are too high, 0 and -3 too low, and 9e999 and -9e999 lie beyond what a double
  // can hold. All must end in the same message instead of being sent to eBay.
  for (const char* rate : {"1e10", "100.5", "0", "-3", "9e999", "-9e999"}) {
    cases.push_back({rate, nullptr, "true", "110001", bad_rate});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case set. The general rate is not restored here; that works because
    // the rate cases come last and each sets its own.
    exec("UPDATE listings SET ebay_marketplace_id = 'EBAY_US', ebay_currency = 'USD', "
         "ebay_promotion_general_ad_id = NULL, ebay_promotion_general_enabled = 0");
    if (c.update) {
      exec(std::string("UPDATE listings SET ") + c.update);
    } else {
      // A fixed general rate outside what eBay takes.
      exec(std::string("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = ") +
           c.name);
    }
    // An empty optional stands for the setting being absent, as the "scope missing" case needs.
    app_.put_setting("ebay_marketing_scope_granted", c.scope);
    // Without this the count at the end of the loop would include requests from earlier cases.
    app_.cloud().clear_requests();
    auto outcome = run(c.item_id);
    if (c.message) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), *c.message);
    } else {
      // The error text is evaluated just when the expectation fails, so it is not read from a
      // successful outcome.
      EXPECT_TRUE(outcome) << outcome.error();
    }
    // None of these needs eBay: an ad id alone, with the general promotion
    // off and no campaign, asks nothing.
    EXPECT_EQ(app_.cloud().request_count(), 0u);
  }
}

// Both promotions are on and every marketing route would answer well, so a run that went past the
// eligibility check would show up in the call list. The reason eBay gives is used when there is
// one. Without it a fixed sentence stands in, and it is the priority one even though the general
// programme's entry is ineligible as well.
TEST_F(EbayPromotionRun, IneligibleSellerIsRefusedBeforeAnyCampaign) {
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_priority_enabled = 1");
  script_marketing_ok();
  struct Case {
    const char* entries;
    const char* message;
  } cases[] = {
      {R"([{"programType":"PROMOTED_LISTINGS_STANDARD","status":"ELIGIBLE"},
           {"programType":"PROMOTED_LISTINGS_ADVANCED","status":"INELIGIBLE","reason":"Too new"}])",
       "Promotions unavailable: Too new"},
      {R"([{"programType":"PROMOTED_LISTINGS_STANDARD","status":"INELIGIBLE"}])",
       "Promotions unavailable: Not eligible for priority promotions."},
  };
  for (const auto& c : cases) {
    ebay_.script_eligibility(FakeEbay::eligibility_answer(Json::parse(c.entries)));
    // Forgets when eligibility was last checked, so the run asks eBay again and gets this case's
    // answer instead of relying on the previous one.
    app_.put_setting("ebay_ad_eligibility_checked_at_EBAY_US", std::nullopt);
    app_.cloud().clear_requests();
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.message);
    // The eligibility question is the sole promotion call: no campaign was looked up by name, let
    // alone created.
    EXPECT_EQ(ebay_.promotion_calls(), std::vector<std::string>{"GET /sell/account/v1/advertising_eligibility"});
  }
  // ids() joins the stored general campaign, general ad, priority campaign and priority ad, in
  // that order, with "-" for one that is not set.
  EXPECT_EQ(ids(), "-|-|-|-");
}

TEST_F(EbayPromotionRun, FirstRunCreatesSecondRunUpdates) {
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_priority_enabled = 1");
  // With eligibility already on record the run doesn't ask for it, which is why the call lists
  // below start with the campaign look-up.
  cache_eligible();
  script_marketing_ok();
  put_campaign_caches();

  ASSERT_TRUE(run());
  // Each kind goes through look-up, campaign, ad, and the general one is finished before the
  // priority one starts. The ad call needs the id from the campaign's answer, so the order within
  // a kind can't change.
  EXPECT_EQ(ebay_.promotion_calls(),
            (std::vector<std::string>{kFind, kCreate, call("G1", "ad"), kFind, kCreate, call("P1", "ad")}));
  EXPECT_EQ(ids(), "G1|GA1|P1|PA1");
  EXPECT_FALSE(campaign_caches_kept());

  const auto creations = ebay_.marketing_requests(FakeEbay::kCampaignsRoute);
  ASSERT_EQ(creations.size(), 2u);
  // The body is compared as text, so the key order, the number formats and the start time are all
  // fixed. The campaign name is built from the listing's own id, which is what lets a later run
  // find the campaign again.
  EXPECT_EQ(creations[0].body,
            "{\"campaignName\":\"Kerbonix " + id_ +
                " General\",\"marketplaceId\":\"EBAY_US\",\"startDate\":\"2026-03-04T05:06:07Z\","
                "\"fundingStrategy\":{\"fundingModel\":\"COST_PER_SALE\",\"adRateStrategy\":\"FIXED\","
                "\"bidPercentage\":\"7.5\"}}");
  EXPECT_EQ(creations[0].header("X-Usage-Action-Detail"), "ebay.user.marketing.create_general_campaign");
  // A priority campaign is paid per click, so it carries a highest click price and a daily budget
  // in the listing's currency instead of a percentage.
  EXPECT_EQ(creations[1].body,
            "{\"campaignName\":\"Kerbonix " + id_ +
                " Priority\",\"marketplaceId\":\"EBAY_US\",\"startDate\":\"2026-03-04T05:06:07Z\","
                "\"campaignTargetingType\":\"SMART\",\"channels\":[\"ON_SITE\"],\"fundingStrategy\":{\"fundingModel\":"
                "\"COST_PER_CLICK\",\"bidPreferences\":[{\"maxCpc\":{\"amount\":{\"currency\":\"USD\",\"value\":"
                "\"0.50\"}}}]},\"budget\":{\"daily\":{\"amount\":{\"currency\":\"USD\",\"value\":\"2.00\"}}}}");
  EXPECT_EQ(creations[1].header("X-Usage-Action-Detail"), "ebay.user.marketing.create_priority_campaign");
  EXPECT_EQ(body_of(FakeEbay::campaign_route("G1", "ad")), (Json{{"listingId", "110001"}, {"bidPercentage", "7.5"}}));
  // The priority ad has no bid of its own; its price limit sits in the campaign.
  EXPECT_EQ(body_of(FakeEbay::campaign_route("P1", "ad")), (Json{{"listingId", "110001"}}));

  // Clears the log so that the call list and index 0 in body_of() belong to the second run.
  app_.cloud().clear_requests();
  // The first run removed the caches, so they are put back to show that an update removes them
  // too.
  put_campaign_caches();
  exec("UPDATE listings SET ebay_promotion_general_rate = 10");
  ASSERT_TRUE(run());
  // With all four ids stored there is no look-up and no creation. For each kind the campaign is
  // updated first and the listing's ad after it.
  EXPECT_EQ(ebay_.promotion_calls(),
            (std::vector<std::string>{call("G1", "update_ad_rate_strategy"),
                                      call("G1", "bulk_update_ads_bid_by_listing_id"),
                                      call("P1", "update_campaign_budget"), call("P1", "update_bidding_strategy"),
                                      call("P1", "bulk_update_ads_status_by_listing_id")}));
  EXPECT_EQ(ids(), "G1|GA1|P1|PA1");
  EXPECT_FALSE(campaign_caches_kept());
  // The new rate goes out twice, on the campaign here and on the ad in the next check. A rate of
  // 10 becomes "10.0" in both.
  EXPECT_EQ(body_of(FakeEbay::campaign_route("G1", "update_ad_rate_strategy")),
            (Json{{"adRateStrategy", "FIXED"}, {"bidPercentage", "10.0"}}));
  EXPECT_EQ(body_of(FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id")),
            (Json{{"requests", Json::array({Json{{"listingId", "110001"}, {"bidPercentage", "10.0"}}})}}));
  // A stored priority ad is set active on each run, which also brings back one that was switched
  // off on eBay.
  EXPECT_EQ(body_of(FakeEbay::campaign_route("P1", "bulk_update_ads_status_by_listing_id")),
            (Json{{"requests", Json::array({Json{{"listingId", "110001"}, {"adStatus", "ACTIVE"}}})}}));
  // The update takes "daily" at the top level, while the creation wraps it in "budget".
  EXPECT_EQ(body_of(FakeEbay::campaign_route("P1", "update_campaign_budget")),
            (Json{{"daily", Json{{"amount", Json{{"currency", "USD"}, {"value", "2.00"}}}}}}));
}

// Covers how the strategy word and the stored ids choose the path: create the campaign, update it,
// or update it and add the missing ad.
TEST_F(EbayPromotionRun, StrategyWordsAndStoredCampaigns) {
  cache_eligible();
  script_marketing_ok();
  struct Case {
    const char* strategy;
    const char* stored;  // SET clause for the stored ids
    std::vector<std::string> calls;
    // Which body this is compared with depends on the first expected call, since a created
    // campaign gets its rate inside the creation and a stored one through the rate update.
    Json rate_body;  // of the creation's fundingStrategy or of the rate update
  };
  // Lower-case "dynamic" is sent as FIXED with the stored 7.5 rate. With a dynamic rate there is
  // no bid to set, so the second case stops after the campaign update and leaves the existing ad
  // alone. The spaces in ' G1 ' must be trimmed before the id goes into a path, or the third
  // case's calls would not match.
  const std::vector<Case> cases = {
      // Only the exact word is dynamic.
      {"dynamic", "ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = NULL",
       {kFind, kCreate, call("G1", "ad")},
       Json{{"fundingModel", "COST_PER_SALE"}, {"adRateStrategy", "FIXED"}, {"bidPercentage", "7.5"}}},
      {"DYNAMIC", "ebay_promotion_general_campaign_id = 'G1', ebay_promotion_general_ad_id = 'GA1'",
       {call("G1", "update_ad_rate_strategy")}, Json{{"adRateStrategy", "DYNAMIC"}}},
      // A stored campaign without an ad gains the ad, after the rate update
      // and after eBay lists no ad of the listing in it.
      {"DYNAMIC", "ebay_promotion_general_campaign_id = ' G1 ', ebay_promotion_general_ad_id = NULL",
       {call("G1", "update_ad_rate_strategy"), find_ad("G1"), call("G1", "ad")}, Json{{"adRateStrategy", "DYNAMIC"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " / " + c.stored);
    // Sets the ids along with the strategy because each run stores what it made, and the next case
    // must not start from that.
    exec(std::string("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_ad_rate_strategy = '") +
         c.strategy + "', " + c.stored);
    // Scripting the route again makes a creation answer with G1. The query on the address has to
    // be cut off before the id is stored.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G1?x=1"));
    // eBay holds none of the earlier cases' campaigns.
    ebay_.delete_all_campaigns();
    app_.cloud().clear_requests();
    ASSERT_TRUE(run());
    EXPECT_EQ(ebay_.promotion_calls(), c.calls);
    if (c.calls.front() == kFind) {
      EXPECT_EQ(body_of(std::string(FakeEbay::kCampaignsRoute))["fundingStrategy"], c.rate_body);
    } else {
      EXPECT_EQ(body_of(FakeEbay::campaign_route("G1", "update_ad_rate_strategy")), c.rate_body);
    }
    if (c.calls.back() == call("G1", "ad")) {
      // A dynamic ad carries no bid.
      EXPECT_EQ(body_of(FakeEbay::campaign_route("G1", "ad")).contains("bidPercentage"), c.rate_body.contains("bidPercentage"));
    }
  }
}

// Two ways to be without a usable campaign id: eBay's answer carries none, or the stored one is
// blank. Both fail with their own message.
TEST_F(EbayPromotionRun, CampaignWithoutIdOrBlankStoredId) {
  cache_eligible();
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1");
  // A creation answer without a Location header.
  ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeResponse{201, ""});
  auto missing = run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Missing campaign ID.");
  // The failed creation leaves no trace in the listing, so the next run starts with a look-up by
  // name.
  EXPECT_EQ(ids(), "-|-|-|-");

  // Blank is not the same as NULL: NULL means no campaign yet and leads to a creation, while a
  // stored blank is an error and no new campaign is made for it.
  exec("UPDATE listings SET ebay_promotion_general_campaign_id = '  '");
  auto blank = run();
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "General campaign ID is missing.");

  // The general id is still blank here, but with that promotion off and no ad to remove it is not
  // complained about. The empty string counts as blank, like the spaces above.
  exec("UPDATE listings SET ebay_promotion_general_enabled = 0, ebay_promotion_priority_enabled = 1, "
       "ebay_promotion_priority_campaign_id = ''");
  auto blank_priority = run();
  ASSERT_FALSE(blank_priority);
  EXPECT_EQ(blank_priority.error(), "Priority campaign ID is missing.");
}

// A campaign id goes into the path of every later call on the campaign: only
// a plain one is kept, and an unusable one is blamed on the answer, never on
// the address in Settings.
TEST_F(EbayPromotionRun, ACampaignAddressThatIsNotAPlainIdIsRefused) {
  cache_eligible();
  const std::string base = "https://api.ebay.test/sell/marketing/v1/ad_campaign/";
  // The one address that passes has an id of letters, digits, "-" and "_", with its query cut off.
  // A space, a percent sign, a "#" or a dot makes the id unusable; ".." for instance would change
  // the path it is put into.
  struct Case {
    std::string location;
    std::string general;    // "|"-joined promotion calls after the creation; "" when refused
    std::string priority;
  } cases[] = {
      {base + "5 5", "", ""},
      {base + "55%2F5?x=1#f", "", ""},
      {base + "55#f", "", ""},
      {base + "..", "", ""},
      {base + "a.b", "", ""},
      {base + "G-1_x?x=1", "G-1_x", ""},
  };
  // Runs the same addresses for both kinds. Exactly one promotion is on and no campaign id is
  // stored, so each run has to create a campaign and read the address it gets back.
  for (const bool priority : {false, true}) {
    exec(std::string("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, "
                     "ebay_promotion_priority_campaign_id = NULL, ebay_promotion_general_enabled = ") +
         (priority ? "0" : "1") + ", ebay_promotion_priority_enabled = " + (priority ? "1" : "0"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.location + (priority ? " (priority)" : " (general)"));
      app_.cloud().clear_requests();
      // A campaign left from the previous case would be found by its name, and the new address
      // would not be read at all.
      ebay_.delete_all_campaigns();
      ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer(c.location));
      auto answer = run();
      if (!c.general.empty()) {
        // The third call, after the look-up and the creation, must go to the ad route of the id
        // taken from the address. No answer is scripted for that route, so the call is checked but
        // not the outcome of the run.
        EXPECT_EQ(ebay_.promotion_calls().at(2), call(c.general, "ad"));
        // The accepted id has been stored by now; without this a following run would update that
        // campaign instead of creating one.
        exec("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_priority_campaign_id = NULL");
        continue;
      }
      ASSERT_FALSE(answer);
      // The whole address is quoted, so the user can see what came back.
      EXPECT_EQ(answer.error().message, "The cloud answered with a campaign address Kerbonix can't use (" +
                                            c.location + "). Try the promotion again later.");
      EXPECT_EQ(ebay_.promotion_calls(), (std::vector<std::string>{kFind, kCreate})) << "nothing sent to the address";
      // A refused address must not be stored, or each later run would build its paths from it.
      EXPECT_EQ(ids(), "-|-|-|-");
    }
  }
}

// Reactivating the stored ad fails in both runs. In the first a new ad can take its place, in the
// second that fails as well.
TEST_F(EbayPromotionRun, PriorityAdThatWillNotReactivate) {
  cache_eligible();
  exec("UPDATE listings SET ebay_promotion_priority_enabled = 1, ebay_promotion_priority_campaign_id = 'P1', "
       "ebay_promotion_priority_ad_id = 'OLD'");
  script_marketing_ok();
  const std::string status_route = FakeEbay::campaign_route("P1", "bulk_update_ads_status_by_listing_id");
  // Replaces the good answer that script_marketing_ok() has just set for this route, so it has to
  // come after it.
  ebay_.script_marketing(status_route, FakeResponse{404, "gone"});

  // A new ad replaces the one eBay no longer has.
  ASSERT_TRUE(run());
  // PA1 takes the place of OLD, so the next run works with the ad that exists.
  EXPECT_EQ(ids(), "-|-|P1|PA1");
  EXPECT_EQ(ebay_.promotion_calls().back(), call("P1", "ad"));

  // Neither works: both messages.
  ebay_.delete_all_campaigns();
  ebay_.script_marketing(FakeEbay::campaign_route("P1", "ad"), FakeResponse{409, "exists"});
  auto outcome = run();
  ASSERT_FALSE(outcome);
  // The messages are joined in the order of the attempts, the reactivation first, so the reason
  // for trying a new ad is not lost.
  EXPECT_EQ(outcome.error(),
            "Update ad status failed (404 Not Found): gone; Create ad failed (409 Conflict): exists");
  // The stored ad id survives the double failure and can be tried again.
  EXPECT_EQ(ids(), "-|-|P1|PA1");
}

// With both promotions off but ads still stored, a run takes the listing out of its campaigns. The
// general ad is deleted and the priority ad is archived.
TEST_F(EbayPromotionRun, TurningPromotionsOffKeepsTheCampaigns) {
  cache_eligible();
  script_marketing_ok();
  exec("UPDATE listings SET ebay_promotion_general_campaign_id = 'G1', ebay_promotion_general_ad_id = 'GA1', "
       "ebay_promotion_priority_campaign_id = 'P1', ebay_promotion_priority_ad_id = 'PA1'");
  put_campaign_caches();
  ASSERT_TRUE(run());
  EXPECT_EQ(ebay_.promotion_calls(), (std::vector<std::string>{call("G1", "bulk_delete_ads_by_listing_id"),
                                                                call("P1", "bulk_update_ads_status_by_listing_id")}));
  EXPECT_EQ(body_of(FakeEbay::campaign_route("P1", "bulk_update_ads_status_by_listing_id")),
            (Json{{"requests", Json::array({Json{{"listingId", "110001"}, {"adStatus", "ARCHIVED"}}})}}));
  // Only the ad ids are cleared. The campaign ids stay, so turning a promotion on again can reuse
  // the campaign.
  EXPECT_EQ(ids(), "G1|-|P1|-");
  EXPECT_FALSE(campaign_caches_kept());

  // Campaign ids alone: nothing to remove, nothing changed, caches kept.
  app_.cloud().clear_requests();
  // The first run removed the caches; putting them back makes it possible to see that this run
  // leaves them alone.
  put_campaign_caches();
  ASSERT_TRUE(run());
  // Counts requests of any kind, so not even an eligibility check may go out.
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_TRUE(campaign_caches_kept());
}

TEST_F(EbayPromotionRun, FailedDeleteKeepsTheAdId) {
  cache_eligible();
  exec("UPDATE listings SET ebay_promotion_general_campaign_id = 'G1', ebay_promotion_general_ad_id = 'GA1'");
  // The failure sits in the listing's entry of the bulk answer, not in the HTTP status of the
  // call.
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "bulk_delete_ads_by_listing_id"),
                         FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110001"},
                                                                  {"statusCode", 400},
                                                                  {"errors", Json::array({Json{{"message", "No ad"}}})}}})));
  auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Listing 110001 returned status 400; No ad");
  // The ad id is cleared after eBay confirms the deletion. Dropping it earlier would leave an ad
  // running that no later run would try to remove.
  EXPECT_EQ(ids(), "G1|GA1|-|-");
}

// Checks that runs for the same listing go one after the other, and that the waiting one works
// with the ids saved by the first instead of those it was handed.
TEST_F(EbayPromotionRun, TwoRunsAtOnceCreateOneCampaign) {
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1");
  cache_eligible();
  script_marketing_ok();
  // A slow creation, so that the second run arrives while the first waits on eBay.
  ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute),
                         {ScriptedAnswer{FakeEbay::created_answer("/ad_campaign/G1"), 300ms},
                          ScriptedAnswer{FakeEbay::created_answer("/ad_campaign/G2"), {}}});
  // Both runs were handed the listing as it was before either began.
  const listings::Listing before = stored();
  Result<void> first;
  Result<void> second;
  std::thread a([&] { first = run_with(before); });
  // The two requests are the look-up by name and the creation. Once both have arrived the first
  // run is waiting for eBay, and the second can be started.
  ASSERT_TRUE(app_.cloud().wait_for_requests(2));
  std::thread b([&] { second = run_with(before); });
  // Both results are written by the threads, so they may be read after both joins and not before.
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 1u);
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(), 1u);
  // The second run found the first one's ids and updated them.
  EXPECT_EQ(ebay_.promotion_calls(),
            (std::vector<std::string>{kFind, kCreate, call("G1", "ad"), call("G1", "update_ad_rate_strategy"),
                                      call("G1", "bulk_update_ads_bid_by_listing_id")}));
  EXPECT_EQ(ids(), "G1|GA1|-|-");
  // The entry for the listing is removed when the last run is done with it, so the table does not
  // grow with each listing promoted.
  EXPECT_TRUE(app_.state().promotion_locks->empty());
}

// A run stopped while eBay made its campaign or its ad: eBay made it, but its
// answer never came back, so no id was stored. The next run finds it with
// eBay's own look-ups (the campaign by its name, the ad by the listing) and
// makes nothing twice: one campaign and one ad in the end.
TEST_F(EbayPromotionRun, WhatEbayMadeWhileItsAnswerWasLostIsFoundNotMadeAgain) {
  // Each case makes two runs. The first loses one answer and fails, the second has to finish the
  // work from what eBay already holds.
  cache_eligible();
  struct Case {
    const char* name;
    bool priority;
    bool campaign_lost;  // else the ad's answer is lost
    // What the first run leaves stored: nothing if the campaign's answer was lost, the campaign id
    // alone if it was the ad's.
    std::string ids_between;
    std::vector<std::string> second_run;
    std::string ids;
  };
  // A campaign found by its name is treated like a stored one: it is updated first, then searched
  // for the listing's ad. In the first case that search finds nothing and the ad is created. In
  // the second it finds GA1, so just its bid is updated.
  const std::vector<Case> cases = {
      {"general campaign", false, true, "-|-|-|-",
       {kFind, call("G1", "update_ad_rate_strategy"), find_ad("G1"), call("G1", "ad")}, "G1|GA1|-|-"},
      {"general ad", false, false, "G1|-|-|-",
       {call("G1", "update_ad_rate_strategy"), find_ad("G1"), call("G1", "bulk_update_ads_bid_by_listing_id")},
       "G1|GA1|-|-"},
      {"priority campaign", true, true, "-|-|-|-",
       {kFind, call("P1", "update_campaign_budget"), call("P1", "update_bidding_strategy"), find_ad("P1"),
        call("P1", "ad")},
       "-|-|P1|PA1"},
      // The found ad is set active, as a stored one is.
      {"priority ad", true, false, "-|-|P1|-",
       {call("P1", "update_campaign_budget"), call("P1", "update_bidding_strategy"), find_ad("P1"),
        call("P1", "bulk_update_ads_status_by_listing_id")},
       "-|-|P1|PA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all four ids and turns on one kind, so nothing from the previous case helps the run
    // along.
    exec(std::string("UPDATE listings SET ebay_promotion_general_campaign_id = NULL, ebay_promotion_general_ad_id = "
                     "NULL, ebay_promotion_priority_campaign_id = NULL, ebay_promotion_priority_ad_id = NULL, "
                     "ebay_promotion_general_enabled = ") +
         (c.priority ? "0" : "1") + ", ebay_promotion_priority_enabled = " + (c.priority ? "1" : "0"));
    ebay_.delete_all_campaigns();
    // Sets the answers for all routes first; the two calls below then replace those for the
    // campaign and the ad, so the order matters.
    script_marketing_ok();
    const std::string campaign = c.priority ? "P1" : "G1";
    const std::string ad = c.priority ? "PA1" : "GA1";
    const std::string campaign_location = "/sell/marketing/v1/ad_campaign/" + campaign;
    const std::string ad_location = "/ad_campaign/" + campaign + "/ad/" + ad;
    // The address has to be the one for this kind, since the shared script would give the first
    // creation G1 even for a priority campaign.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute),
                           c.campaign_lost ? FakeEbay::lost_created_answer(campaign_location)
                                           : FakeEbay::created_answer(campaign_location));
    // Exactly one of the two answers is lost. When the campaign's is, this one is first used by
    // the second run.
    ebay_.script_marketing(FakeEbay::campaign_route(campaign, "ad"), c.campaign_lost
                                                                         ? FakeEbay::created_answer(ad_location)
                                                                         : FakeEbay::lost_created_answer(ad_location));
    app_.cloud().clear_requests();

    EXPECT_FALSE(run()) << "the answer broke off";
    EXPECT_EQ(ids(), c.ids_between);

    // The log is not cleared between the runs because the creation counts below must cover both.
    // The number of calls so far marks where the second run begins.
    const std::size_t first_run_calls = ebay_.promotion_calls().size();
    auto second = run();
    ASSERT_TRUE(second) << second.error();
    const auto calls = ebay_.promotion_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(first_run_calls), calls.end()),
              c.second_run);
    EXPECT_EQ(ids(), c.ids);
    // One creation over both runs: the lost one counts, and no other may follow it. The same holds
    // for the ad in the next check.
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 1u);
    EXPECT_EQ(ebay_.marketing_requests(FakeEbay::campaign_route(campaign, "ad")).size(), 1u);
    EXPECT_EQ(ebay_.campaigns_held().size(), 1u);
    // Also compares the ad id, so the ad eBay holds is the one stored for the listing.
    EXPECT_EQ(ebay_.ads_held(), (std::vector<FakeEbay::HeldAd>{{campaign, "110001", ad}}));
    // The look-ups asked for exactly the listing's campaign and its ad.
    for (const auto& asked : app_.cloud().requests()) {
      if (asked.path == ebay_.path(FakeEbay::kCampaignByNameRoute)) {
        // A shortened or different name could match another listing's campaign, so the full name
        // with the kind at its end is expected.
        EXPECT_EQ(asked.param("campaign_name"), "Kerbonix " + id_ + (c.priority ? " Priority" : " General"));
      }
      if (asked.method == "GET" && asked.path == ebay_.path(FakeEbay::campaign_route(campaign, "ad"))) {
        // Without this filter the answer could hold ads of other listings in the same campaign.
        EXPECT_EQ(asked.param("listing_ids"), "110001");
      }
    }
  }
}

// The name is free when the run looks, and taken when it creates: eBay's
// refusal sends it to look again, and it goes on with what eBay found.
TEST_F(EbayPromotionRun, ANameTakenAfterTheLookUpIsLookedUpAgain) {
  cache_eligible();
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1");
  // The name, the running state and the funding model all have to fit, or the run would refuse
  // this campaign instead of using it.
  const Json campaign{{"campaignId", "G9"},
                      {"campaignName", "Kerbonix " + id_ + " General"},
                      {"campaignStatus", "RUNNING"},
                      {"fundingStrategy", Json{{"fundingModel", "COST_PER_SALE"}}}};
  int looked = 0;
  // Takes the place of the fake's own look-up, so the campaign can appear between the first
  // question and the creation.
  app_.cloud().on("GET", ebay_.path(FakeEbay::kCampaignByNameRoute), [&](const FakeRequest&) {
    // The counter is raised after the comparison: the first look-up sees 0 and goes on to the "not
    // found" answer, later ones get the campaign.
    if (looked++ > 0) return FakeResponse{200, campaign.dump()};
    // Another run made it just now.
    ebay_.add_campaign(campaign);
    return FakeResponse{404, R"({"errors":[{"message":"No campaign was found with this name."}]})"};
  });
  script_marketing_ok();
  ebay_.script_marketing(FakeEbay::campaign_route("G9", "update_ad_rate_strategy"), FakeResponse{204, ""});
  ebay_.script_marketing(FakeEbay::campaign_route("G9", "ad"), FakeEbay::created_answer("/ad/GA9"));
  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error();
  // After the second look-up the run goes on as with a stored campaign: rate update, search for
  // the ad, then the ad's creation.
  EXPECT_EQ(ebay_.promotion_calls(), (std::vector<std::string>{kFind, kCreate, kFind,
                                                               call("G9", "update_ad_rate_strategy"), find_ad("G9"),
                                                               call("G9", "ad")}));
  // G9 shows that the run took over the campaign it found. G1 here would mean the scripted
  // creation had gone through.
  EXPECT_EQ(ids(), "G9|GA9|-|-");
  EXPECT_EQ(ebay_.campaigns_held().size(), 1u);
}

// What eBay's look-up finds by the name is used only when it is this
// listing's campaign of that kind and still takes ads; a refused create that
// the look-up can't explain fails with eBay's answer. Nothing is stored.
TEST_F(EbayPromotionRun, ACampaignOfTheNameThatCantBeUsed) {
  // Three ways a name can lead nowhere. Each has its own message telling the user what to do on
  // eBay or in the listing.
  cache_eligible();
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1");
  const std::string name = "Kerbonix " + id_ + " General";
  const std::string refused_body = R"({"errors":[{"message":"The marketplace is not supported."}]})";
  struct Case {
    const char* name;
    // The campaign eBay holds under the name; none for the case where the creation is refused for
    // another reason.
    std::optional<Json> held;
    std::string message;
    std::vector<std::string> calls;
  };
  // The first two cases stop after the look-up, as a creation with a name already in use could not
  // succeed. The funding model tells the kinds apart: COST_PER_CLICK marks a priority campaign, so
  // a general run must leave it alone. In the third the refused creation leads to a second
  // look-up, and since that finds nothing either, eBay's answer is quoted in the message.
  const std::vector<Case> cases = {
      {"ended",
       Json{{"campaignId", "G8"}, {"campaignName", name}, {"campaignStatus", "ENDED"},
            {"fundingStrategy", Json{{"fundingModel", "COST_PER_SALE"}}}},
       "The campaign \"" + name + "\" has ended on eBay and can't take new ads, and eBay keeps its name. Delete that "
                                  "campaign in eBay Seller Hub, then retry the promotion.",
       {kFind}},
      {"of the other kind",
       Json{{"campaignId", "G8"}, {"campaignName", name}, {"campaignStatus", "RUNNING"},
            {"fundingStrategy", Json{{"fundingModel", "COST_PER_CLICK"}}}},
       "eBay already has a campaign named \"" + name + "\" that Kerbonix did not make for this listing. Rename or "
                                                       "delete that campaign in eBay Seller Hub, then retry the "
                                                       "promotion.",
       {kFind}},
      {"refused, none found", std::nullopt,
       "eBay refused to make the campaign \"" + name + "\" and has no campaign of that name for Kerbonix to use "
                                                       "(Create general campaign failed (400 Bad Request): " +
           refused_body + "). Check the listing's promotion settings, then retry the promotion.",
       {kFind, kCreate, kFind}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ebay_.delete_all_campaigns();
    if (c.held) ebay_.add_campaign(*c.held);
    // Scripted for every case, though just the last one gets as far as creating.
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeResponse{400, refused_body});
    app_.cloud().clear_requests();
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.message);
    EXPECT_EQ(ebay_.promotion_calls(), c.calls);
    // The id G8 must not be stored, or the next run would skip the look-up and try to use a
    // campaign that doesn't fit.
    EXPECT_EQ(ids(), "-|-|-|-");
  }
}

}  // namespace promotion_engine_test_detail
}  // namespace kerbonix::ebay::promotion
