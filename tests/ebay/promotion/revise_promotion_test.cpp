// A revise eBay took starts the listing's promotion job at once, after the
// revise has answered, and the page hears of the listing when it has ended.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "ebay/lifecycle/live_listing_fixture.hpp"

namespace kerbonix::ebay::promotion {
namespace revise_promotion_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Revises a live listing through the revise_listing command against the fake eBay, lets the
// promotion it starts run to its end, and checks the stored ids, the ad request and the order of
// the recorded events.
class EbayPromotionAfterRevise : public kerbonix::testing::LiveListingTest {};

TEST_F(EbayPromotionAfterRevise, PromotesTheRevisedListingWithoutDelay) {
  exec("UPDATE listings SET ebay_marketplace_id = 'EBAY_US', ebay_currency = 'USD', "
       "ebay_promotion_general_enabled = 1, ebay_promotion_general_ad_rate_strategy = 'FIXED', "
       "ebay_promotion_general_rate = 5");
  cache_promotion_eligible(now_rfc3339());
  ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G7"));
  ebay_.script_marketing(FakeEbay::campaign_route("G7", "ad"), FakeEbay::created_answer("/ad/A7"));

  add_photos(1);
  Json form = this->form();
  form["price"] = 31.5;
  auto answer = app_.invoke("revise_listing", form);
  ASSERT_TRUE(answer) << answer.error();
  // The command answers before the promotion has ended, so the follow-ups get up to 20 seconds to
  // finish; the checks below would otherwise race with the job.
  EXPECT_TRUE(app_.app().runtime().wait_for_follow_ups(20s).empty());

  EXPECT_EQ(job("promotion"), "done|done|100|<none>");
  const listings::Listing after = stored();
  EXPECT_EQ(after.promotion.general_campaign_id, "G7");
  EXPECT_EQ(after.promotion.general_ad_id, "A7");
  const auto created = ebay_.marketing_requests(FakeEbay::campaign_route("G7", "ad"));
  ASSERT_EQ(created.size(), 1u);
  // The whole body is compared as text: the rate set as 5 goes out as the string "5.0".
  EXPECT_EQ(created[0].body, R"({"listingId":"110001","bidPercentage":"5.0"})");

  // No delay stage, and "listings:changed" once the promotion has ended.
  std::vector<std::string> stages;
  std::size_t done_at = 0;
  std::size_t last_change_at = 0;
  const auto all = app_.app().events();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == "listings:changed") last_change_at = i;
    if (all[i].name == "job:progress" && all[i].payload.value("job_type", "") == "promotion") {
      stages.push_back(all[i].payload.value("stage", ""));
      done_at = i;
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"promoting", "promotion_attempt:1", "done"}));
  // Both are indexes into the same event list, and each match overwrites the one before, so the
  // last listings:changed must come after the last promotion progress event. With neither event
  // present both stay 0 and this fails too.
  EXPECT_GT(last_change_at, done_at);
}

}  // namespace revise_promotion_test_detail
}  // namespace kerbonix::ebay::promotion
