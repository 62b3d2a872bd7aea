// The promotion of a listing published again after its item ended: the new
// item gets its own ad in the listing's campaign.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/promotion/promotion_engine.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "listings/listing_reads.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {
namespace relist_promotion_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;

// A listing with a fixed-rate general promotion, published through the
// worker; the 30-second wait before a promotion passes at once.
class EbayRelistPromotion : public kerbonix::testing::PublishQueueTest {
 public:
  EbayRelistPromotion() {
    set_clock_override(ClockOverride{.utc = {}, .steady = {}, .sleep = [](std::chrono::nanoseconds d) {
                                       if (d != 30s) std::this_thread::sleep_for(d);
                                     }});
    ebay_.script_trading("VerifyAddFixedPriceItem", FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
    ebay_.script_trading("AddFixedPriceItem", {{FakeEbay::added_item_answer("AddFixedPriceItem", "110001"), {}},
                                               {FakeEbay::added_item_answer("AddFixedPriceItem", "110002"), {}}});
    ebay_.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
    app_.put_setting("ebay_marketing_scope_granted", std::string("true"));
    cache_promotion_eligible(now_rfc3339());
    exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 7.5, "
         "ebay_promotion_general_ad_rate_strategy = 'FIXED', ebay_marketplace_id = 'EBAY_US', ebay_currency = 'USD' "
         "WHERE id = '" + id_ + "'");
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G1"));
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"),
                           {{FakeEbay::created_answer("/ad/GA1"), {}}, {FakeEbay::created_answer("/ad/GA2"), {}}});
    ebay_.script_marketing(FakeEbay::campaign_route("G1", "update_ad_rate_strategy"), FakeResponse{204, ""});
    // eBay holds no ad of the new item in the campaign, so a bid for it is refused.
    ebay_.script_marketing(
        FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id"),
        FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110002"},
                                                {"statusCode", 404},
                                                {"errors", Json::array({Json{{"errorId", 35045},
                                                                             {"message", "No ad found for this listing"}}})}}})));
  }
  ~EbayRelistPromotion() override {
    settle();
    set_clock_override(ClockOverride{});
  }

  void publish() {
    auto answer = app_.invoke("publish_listing_now", Json{{"id", id_}});
    ASSERT_TRUE(answer) << answer.error();
    settle();
  }
  // The Marketing calls among promotion_calls (the publish asks Metadata too).
  std::vector<std::string> marketing_calls() {
    std::vector<std::string> out;
    for (auto& call : ebay_.promotion_calls()) {
      if (call.find(" /sell/marketing/") != std::string::npos) out.push_back(std::move(call));
    }
    return out;
  }
  std::string ids() {
    return text("SELECT coalesce(ebay_promotion_general_campaign_id, '-') || '|' || "
                "coalesce(ebay_promotion_general_ad_id, '-') FROM listings WHERE id = '" + id_ + "'");
  }
};

TEST_F(EbayRelistPromotion, ARelistedItemGetsItsOwnAdAndItsPromotionEndsDone) {
  publish();
  ASSERT_EQ(column("ebay_item_id"), "110001");
  ASSERT_EQ(job_of(id_, "promotion"), "done|done|100|<none>");
  ASSERT_EQ(ids(), "G1|GA1");

  auto ended = app_.invoke("end_listing_on_ebay", Json{{"id", id_}});
  ASSERT_TRUE(ended) << ended.error();
  const std::size_t calls_before = marketing_calls().size();
  publish();
  ASSERT_EQ(column("status") + "|" + column("ebay_item_id"), "published|110002") << column("ebay_errors_json");

  EXPECT_EQ(job_of(id_, "promotion"), "done|done|100|<none>");
  EXPECT_EQ(ids(), "G1|GA2");
  EXPECT_EQ(ebay_.ads_held(), (std::vector<FakeEbay::HeldAd>{{"G1", "110001", "GA1"}, {"G1", "110002", "GA2"}}));
  EXPECT_EQ(ebay_.campaigns_held().size(), 1u);
  // The campaign is the listing's still; the new item's ad is looked up, then made.
  const auto calls = marketing_calls();
  const std::vector<std::string> relist_calls(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end());
  EXPECT_EQ(relist_calls, (std::vector<std::string>{"POST /sell/marketing/v1/ad_campaign/G1/update_ad_rate_strategy",
                                                    "GET /sell/marketing/v1/ad_campaign/G1/ad",
                                                    "POST /sell/marketing/v1/ad_campaign/G1/ad"}));
  const Json warnings = Json::parse(column("ebay_warnings_json"));
  for (const Json& w : warnings) EXPECT_NE(w.value("code", ""), "PROMOTION") << warnings.dump();
}

// The promotion of the ended item, still waiting to retry when the relist
// dropped the ad ids, finds its own ad in the campaign: it must not store it
// as the listing's.
TEST_F(EbayRelistPromotion, ARunForTheItemARelistReplacedLeavesTheListingAlone) {
  publish();
  ASSERT_EQ(ids(), "G1|GA1");
  ASSERT_TRUE(app_.invoke("end_listing_on_ebay", Json{{"id", id_}}));
  publish();
  ASSERT_EQ(ids(), "G1|GA2");
  // As the relist's outcome leaves the listing before its own promotion ran.
  exec("UPDATE listings SET ebay_promotion_general_ad_id = NULL WHERE id = '" + id_ + "'");
  auto listing = listings::read_listing(*app_.state().db, id_);
  ASSERT_TRUE(listing && *listing);
  auto context = api::load_ebay_proxy_context(*app_.state().db);
  ASSERT_TRUE(context) << context.error();
  const std::size_t calls_before = marketing_calls().size();

  EXPECT_TRUE(apply_listing_promotion(app_.state(), *context, **listing, *services::shared_http_client(), "110001"));
  EXPECT_EQ(ids(), "G1|-");
  EXPECT_EQ(marketing_calls().size(), calls_before);
}

}  // namespace relist_promotion_test_detail
}  // namespace kerbonix::ebay::promotion
