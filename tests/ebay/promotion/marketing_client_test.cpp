// The Marketing client's readers and formats (Location ids, bulk answers, the
// not-ready test, number texts) and its requests as the cloud proxy sees them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/promotion/marketing_client.hpp"
#include "ebay/promotion/promotion_fixture.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {
namespace marketing_client_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// The id is the last path segment once the query and any trailing slashes are gone: "/ad/222//"
// gives "222". If what remains is blank there is no id, so "/ad/ /" and "?only=query" both give
// nothing, while " 7" keeps its space.
TEST(EbayPromotionMarketingClient, IdFromLocation) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://api.ebay.com/sell/marketing/v1/ad_campaign/12345?x=1", "12345"},
      {"https://api.ebay.com/sell/marketing/v1/ad_campaign/12345/", "12345"},
      {"/ad/222?x=1", "222"},
      {"/ad/222//", "222"},
      {"222", "222"},
      {"/ad/ ", std::nullopt},
      {"/ad/ /", std::nullopt},
      {"", std::nullopt},
      {"?only=query", std::nullopt},
      {"/ad/ 7", " 7"},  // not trimmed
  };
  for (const auto& [location, id] : cases) {
    // The location is printed on failure because all cases share this one line.
    EXPECT_EQ(resource_id_from_location(location), id) << location;
  }
}

// A bulk answer is read entry by entry, and the texts of the failed ones are joined with "; ". The
// 409 case gives three parts: the status sentence, the entry's longMessage, and "Unknown error"
// for the empty error object. Status 300 already fails, and a listingId that is not a string
// leaves a gap in the sentence. No text at all means success.
TEST(EbayPromotionMarketingClient, BulkAnswers) {
  const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
      {Json::object(), std::nullopt},
      {Json{{"responses", "not a list"}}, std::nullopt},
      {Json{{"responses", Json::array({Json{{"listingId", "9"}, {"statusCode", 200}}})}}, std::nullopt},
      {Json{{"responses",
             Json::array({Json{{"listingId", "9"},
                               {"statusCode", 409},
                               {"errors", Json::array({Json{{"longMessage", "Ad exists"}}, Json::object()})}}})}},
       "Listing 9 returned status 409; Ad exists; Unknown error"},
      // A 2xx entry that still lists errors fails with them; message beats longMessage.
      {Json{{"responses", Json::array({Json{{"statusCode", 200},
                                            {"errors", Json::array({Json{{"message", "m"}, {"longMessage", "l"}}})}}})}},
       "m"},
      // A status that is not a whole number counts as 200.
      {Json{{"responses", Json::array({Json{{"listingId", "1"}, {"statusCode", "500"}}})}}, std::nullopt},
      {Json{{"responses", Json::array({Json{{"listingId", "1"}, {"statusCode", 500.5}}})}}, std::nullopt},
      {Json{{"responses", Json::array({Json{{"listingId", 5}, {"statusCode", 300}}})}}, "Listing  returned status 300"},
      {Json{{"responses", Json::array({Json{{"listingId", "1"}, {"statusCode", 404}},
                                       Json{{"listingId", "2"}, {"statusCode", 500}}})}},
       "Listing 1 returned status 404; Listing 2 returned status 500"},
  };
  for (const auto& [answer, message] : cases) {
    EXPECT_EQ(collect_bulk_ad_errors(answer), message) << answer.dump();
  }
}

// The test works on the message text, ignoring case. It accepts the compact "errorId":35048, but
// not the same pair with a space after the colon. Otherwise it needs "listing id" together with
// "invalid" or "has ended"; either half alone is not enough, as "invalid bid" and "Ad has ended"
// show.
TEST(EbayPromotionMarketingClient, NotReadyMessages) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(Create ad failed (400 Bad Request): {"errors":[{"errorId":35048}]})", true},
      {R"(x {"ERRORID":35048} y)", true},
      {R"({"errorId": 35048})", false},
      {"The Listing ID is INVALID", true},
      {"listing id 5 has ended", true},
      {"listing id 5 is fine", false},
      {"invalid bid", false},
      {"Ad has ended", false},
  };
  for (const auto& [message, not_ready] : cases) {
    EXPECT_EQ(is_listing_not_ready_error(message), not_ready) << message;
  }
}

// Percentages get one decimal and money two, even for whole numbers. 12.34 is cut to "12.3", and 2
// becomes "2.00".
TEST(EbayPromotionMarketingClient, NumberTexts) {
  EXPECT_EQ(format_percent_value(5), "5.0");
  EXPECT_EQ(format_percent_value(12.34), "12.3");
  EXPECT_EQ(format_percent_value(7.5), "7.5");
  EXPECT_EQ(format_money_value(1.5), "1.50");
  EXPECT_EQ(format_money_value(2), "2.00");
}

// The empty subclass gives these tests a suite name of their own while keeping the base fixture's
// fake eBay and context().
class EbayPromotionMarketingRequests : public kerbonix::testing::PromotionListingTest {};

TEST_F(EbayPromotionMarketingRequests, CreateAdHeadersBodyAndFailures) {
  const std::string route = FakeEbay::campaign_route("C1", "ad");
  // The three creates below take these answers in order. The second part of each pair is the
  // delay, none here.
  ebay_.script_marketing(route, {{FakeEbay::created_answer("https://x.test/ad_campaign/C1/ad/222?x=1"), {}},
                                 {FakeResponse{404, "nope"}, {}},
                                 {FakeEbay::created_answer("/ad/ /"), {}}});
  const auto client = services::shared_http_client();
  EXPECT_EQ(create_promoted_ad(*client, context(), "C1", "110001", std::nullopt), std::string("222"));
  // eBay holds no ad of the listing for the next creates.
  ebay_.delete_all_campaigns();
  // The error carries the action, the HTTP status with its reason, and the raw body, so eBay's own
  // words reach the caller.
  auto refused = create_promoted_ad(*client, context(), "C1", "110001", 7.0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Create ad failed (404 Not Found): nope");
  // The creation itself succeeds, but the last segment of "/ad/ /" is blank, so there is no id to
  // store and the call must fail.
  auto no_id = create_promoted_ad(*client, context(), "C1", "110001", 7.0);
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error(), "Missing ad ID.");

  const auto sent = ebay_.marketing_requests(route);
  // Stops the test here, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, R"({"listingId":"110001"})");
  // A bid travels as a JSON string with one decimal, and without a bid the key is left out
  // altogether, as in the first body. Both are compared as raw text, so key order counts too.
  EXPECT_EQ(sent[1].body, R"({"listingId":"110001","bidPercentage":"7.0"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(sent[0].header("X-Usage-Action"), "ebay.user.request");
  EXPECT_EQ(sent[0].header("X-Usage-Action-Detail"), "ebay.user.marketing.create_ad");
  // The sandbox header is checked for presence, whatever its value; the marketplace header must be
  // absent.
  EXPECT_TRUE(sent[0].header("X-EBAY-Sandbox"));
  EXPECT_EQ(sent[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_FALSE(sent[0].header("X-EBAY-C-MARKETPLACE-ID"));
}

// An HTTP success is not enough for a bulk call: the entry for the listing decides. The same
// request therefore succeeds, then fails on the entry's 404, then fails on a body that can't be
// parsed.
TEST_F(EbayPromotionMarketingRequests, AdStatusReadsTheBulkAnswer) {
  const std::string route = FakeEbay::campaign_route("P1", "bulk_update_ads_status_by_listing_id");
  ebay_.script_marketing(route, {{FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110001"}, {"statusCode", 200}}})), {}},
                                 {FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110001"}, {"statusCode", 404}}})), {}},
                                 {FakeResponse{200, "not json"}, {}}});
  const auto client = services::shared_http_client();
  EXPECT_TRUE(update_promoted_ad_status(*client, context(), "P1", "110001", "ACTIVE"));
  auto failed = update_promoted_ad_status(*client, context(), "P1", "110001", "ACTIVE");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Listing 110001 returned status 404");
  // An unreadable body must not pass for an answer without errors, so it fails with the decode
  // message despite the 200.
  auto unreadable = update_promoted_ad_status(*client, context(), "P1", "110001", "ACTIVE");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), services::kDecodeBodyError);
  const auto sent = ebay_.marketing_requests(route);
  ASSERT_FALSE(sent.empty());
  // The status word goes out as the caller gave it, in a list holding the one listing.
  EXPECT_EQ(sent[0].body, R"({"requests":[{"listingId":"110001","adStatus":"ACTIVE"}]})");
  EXPECT_EQ(sent[0].header("X-Usage-Action-Detail"), "ebay.user.marketing.update_ad_status");
}

}  // namespace marketing_client_test_detail
}  // namespace kerbonix::ebay::promotion
