// Advertising eligibility: the verdict on an answer for a general and a
// priority promotion, and its 24-hour cache in the settings on a moved clock
// (fresh, stale, missing half, unreadable time or answer).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/promotion/eligibility.hpp"
#include "ebay/promotion/promotion_fixture.hpp"
#include "records/decode.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {
namespace eligibility_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Decodes through the same record decoder as the real answers. A text that fails to decode marks
// the test as failed and yields an empty response, so the remaining cases still run.
api::SellerEligibilityMultiProgramResponse answer_of(const char* json) {
  auto answer = records::decode_text<api::SellerEligibilityMultiProgramResponse>(json);
  EXPECT_TRUE(answer) << json;
  return answer ? *answer : api::SellerEligibilityMultiProgramResponse{};
}

// "none", "eligible" or "not eligible: <reason>" / "not eligible (no reason)".
std::string verdict_text(const std::optional<AdEligibilityVerdict>& verdict) {
  // A missing reason and an empty one read differently here, "not eligible (no reason)" against
  // "not eligible: ", because the code under test treats them differently.
  if (!verdict) return "none";
  if (verdict->eligible) return "eligible";
  return verdict->reason ? "not eligible: " + *verdict->reason : "not eligible (no reason)";
}

// Only known programs count, matched without regard to case, and an entry without a program is
// ignored. Either kind of promotion falls back on the other's entry when its own is absent. Status
// ignores case but not spaces, so "Eligible" passes and " ELIGIBLE" does not. Among refusals the
// first reason present is used, as with "Second".
TEST(EbayPromotionEligibility, Verdicts) {
  struct Case {
    const char* answer;
    const char* general;
    const char* priority;
  } cases[] = {
      {R"({})", "none", "none"},
      {R"({"advertisingEligibility":[{"programType":"OFFSITE_ADS","status":"ELIGIBLE"}]})", "none", "none"},
      {R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"ELIGIBLE"},)"
       R"({"programType":"PROMOTED_LISTINGS_ADVANCED","status":"INELIGIBLE","reason":"No history"}]})",
       "eligible", "not eligible: No history"},
      {R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"Eligible"}]})", "eligible",
       "eligible"},
      {R"({"advertisingEligibility":[{"programType":"promoted_listings_standard","status":" ELIGIBLE"}]})",
       "not eligible (no reason)", "not eligible (no reason)"},
      {R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"NO"},)"
       R"({"programType":"PROMOTED_LISTINGS_STANDARD","status":"NO","reason":"Second"}]})",
       "not eligible: Second", "not eligible: Second"},
      {R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"NO","reason":""}]})",
       "not eligible: ", "not eligible: "},
      {R"({"advertisingEligibility":[{"status":"ELIGIBLE"},{"programType":"PROMOTED_LISTINGS_PRIORITY","status":"NO"}]})",
       "not eligible (no reason)", "not eligible (no reason)"},
  };
  for (const auto& c : cases) {
    const auto answer = answer_of(c.answer);
    // The flag asks for the priority verdict; false gives the general one.
    EXPECT_EQ(verdict_text(evaluate_ad_eligibility(answer, false)), c.general) << c.answer;
    EXPECT_EQ(verdict_text(evaluate_ad_eligibility(answer, true)), c.priority) << c.answer;
  }
}

TEST(EbayPromotionEligibility, RefusalMessagesAndKeys) {
  const AdEligibilityVerdict no_reason{false, std::nullopt};
  const AdEligibilityVerdict empty_reason{false, std::string()};
  EXPECT_EQ(require_priority_promotion_eligibility(no_reason).error(),
            "Promotions unavailable: Not eligible for priority promotions.");
  EXPECT_EQ(require_promotion_eligibility(no_reason).error(), "Promotions unavailable: Not eligible for promotions.");
  // An empty reason is passed on as it is. Only an absent one brings in the default sentence.
  EXPECT_EQ(require_promotion_eligibility(empty_reason).error(), "Promotions unavailable: ");
  // No verdict means that eBay said nothing about these programs, and that does not block a
  // promotion.
  EXPECT_TRUE(require_promotion_eligibility(std::nullopt));
  EXPECT_TRUE(require_priority_promotion_eligibility(AdEligibilityVerdict{true, std::nullopt}));

  // The space and the tab around the marketplace are trimmed, so differently padded ids share one
  // cache entry.
  const auto keys = ad_eligibility_cache_keys(" EBAY_US\t");
  EXPECT_EQ(keys.cache, "ebay_ad_eligibility_cache_EBAY_US");
  EXPECT_EQ(keys.checked_at, "ebay_ad_eligibility_checked_at_EBAY_US");
}

class EbayPromotionEligibilityCache : public kerbonix::testing::PromotionListingTest {
 protected:
  // This answer has an extra field x and no reason, so it differs from the form the cache is
  // expected to hold.
  static constexpr const char* kEbayAnswer =
      R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"ELIGIBLE","x":1}]})";
  // What is stored is the decoded record written out again, not eBay's text: x is gone and the
  // absent reason appears as null.
  static constexpr const char* kCachedForm =
      R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD","status":"ELIGIBLE","reason":null}]})";

  void SetUp() override { ebay_.script_eligibility(FakeResponse{200, kEbayAnswer}); }

  // The marketplace is padded on purpose. The setting names and the request header are checked
  // without the spaces, so both depend on the trimming.
  Result<api::SellerEligibilityMultiProgramResponse> load() {
    return load_ad_eligibility(*app_.state().db, *services::shared_http_client(), context(), " EBAY_US ");
  }
  std::optional<std::string> cached() { return app_.setting("ebay_ad_eligibility_cache_EBAY_US"); }
  std::optional<std::string> checked_at() { return app_.setting("ebay_ad_eligibility_checked_at_EBAY_US"); }
};

TEST_F(EbayPromotionEligibilityCache, AskedOnceThenServedForADay) {
  ASSERT_TRUE(load());
  ASSERT_EQ(ebay_.eligibility_requests().size(), 1u);
  const auto request = ebay_.eligibility_requests().front();
  EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");
  EXPECT_EQ(request.header("X-Usage-Action-Detail"), "ebay.user.account.advertising_eligibility");
  EXPECT_EQ(request.header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(cached(), kCachedForm);
  EXPECT_EQ(checked_at(), "2026-03-04T05:06:07+00:00");

  // The first load is stamped 05:06:07 on 4 March. After 23:59 and one more minute its age is
  // exactly 24 hours and it is still served; one second later it is stale, and the new stamp reads
  // 05:06:08 on 5 March.
  advance(23h + 59min);
  ASSERT_TRUE(load());
  EXPECT_EQ(ebay_.eligibility_requests().size(), 1u);
  advance(1min);  // exactly 24 hours: still fresh
  ASSERT_TRUE(load());
  EXPECT_EQ(ebay_.eligibility_requests().size(), 1u);
  advance(1s);
  ASSERT_TRUE(load());
  EXPECT_EQ(ebay_.eligibility_requests().size(), 2u);
  EXPECT_EQ(checked_at(), "2026-03-05T05:06:08+00:00");
}

TEST_F(EbayPromotionEligibilityCache, WhatCountsAsNoCache) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::optional<std::string> time;
    bool asks;
  };
  // The clock stands at 05:06:07 on 4 March, so a stamp of 05:00:00Z is about six minutes old. A
  // stamp in the future counts as fresh. If either half is missing or unreadable, the other is not
  // used alone and eBay is asked.
  const std::vector<Case> cases = {
      {"fresh", kCachedForm, "2026-03-04T05:00:00Z", false},
      {"stamped in the future", kCachedForm, "2026-03-09T00:00:00+00:00", false},
      {"no time", kCachedForm, std::nullopt, true},
      {"no answer", std::nullopt, "2026-03-04T05:00:00Z", true},
      {"unreadable time", kCachedForm, "yesterday", true},
      {"unreadable answer", std::string("{\"advertisingEligibility\":[1]}"), "2026-03-04T05:00:00Z", true},
      {"text after the answer", std::string(kCachedForm) + "x", "2026-03-04T05:00:00Z", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.cloud().clear_requests();
    // Both halves are set in every round, since a round that asks eBay leaves a complete, fresh
    // cache behind.
    app_.put_setting("ebay_ad_eligibility_cache_EBAY_US", c.answer);
    app_.put_setting("ebay_ad_eligibility_checked_at_EBAY_US", c.time);
    auto answer = load();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(ebay_.eligibility_requests().size(), c.asks ? 1u : 0u);
    ASSERT_EQ(answer->advertising_eligibility.size(), 1u);
    if (c.asks) {
      // Both halves are rewritten from eBay's answer.
      EXPECT_EQ(cached(), kCachedForm);
      // The new stamp is the current clock time, not the one planted for the case.
      EXPECT_EQ(checked_at(), now_text());
    }
  }
}

TEST_F(EbayPromotionEligibilityCache, AFailedCheckKeepsTheCache) {
  ebay_.script_eligibility(FakeResponse{500, "oops"});
  app_.put_setting("ebay_ad_eligibility_cache_EBAY_US", std::string(kCachedForm));
  // Three days old, so the load has to ask eBay. When that fails, the error is returned; the stale
  // answer is kept but not served in its place.
  app_.put_setting("ebay_ad_eligibility_checked_at_EBAY_US", std::string("2026-03-01T00:00:00+00:00"));
  auto answer = load();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Check advertising eligibility failed (500 Internal Server Error): oops");
  EXPECT_EQ(checked_at(), "2026-03-01T00:00:00+00:00");

  // This time the status is fine and the body is cut short, so the failure comes from decoding.
  // The cache must still be intact, which means it is written only once the answer has been read.
  ebay_.script_eligibility(FakeResponse{200, "[1"});
  auto unreadable = load();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), services::kDecodeBodyError);
  EXPECT_EQ(cached(), kCachedForm);
}

}  // namespace eligibility_test_detail
}  // namespace kerbonix::ebay::promotion
