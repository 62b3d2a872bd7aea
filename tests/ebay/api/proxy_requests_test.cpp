// The pieces every eBay call shares: URL prefixes, the user request headers,
// the answer check's message, site ids, GTINs and category labels.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/proxy_requests.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {
namespace {

// Checks how the pieces of a proxy URL are joined. Trailing slashes of the base and leading
// slashes of the path are removed before "/ebay/" is put between them, and the rest of both texts
// is passed on as it is.
TEST(EbayProxyUrls, SlashesAreStrippedOnlyWhereTheJoinIs) {
  struct Case {
    std::string base;
    std::string path;
    std::string url;
  };
  // In the first row two slashes go on each side, leaving ".../integrations" + "/ebay/" + "user".
  // Spaces are not trimmed, and the slash inside "app/ " stays. An empty path leaves the URL
  // ending in "/ebay/", and an empty base gives a path without a host.
  const std::vector<Case> cases = {
      {"https://c.test/integrations//", "//user", "https://c.test/integrations/ebay/user"},
      {"https://c.test/integrations", "", "https://c.test/integrations/ebay/"},
      {"https://c.test/integrations ", "app/ ", "https://c.test/integrations /ebay/app/ "},
      {"", "app", "/ebay/app"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_ebay_proxy_url(c.base, c.path), c.url) << c.base << " + " << c.path;
  EXPECT_EQ(build_ebay_app_base_url("https://c.test/i/"), "https://c.test/i/ebay/app");
  EXPECT_EQ(build_ebay_app_base_url(""), "/ebay/app");
  EXPECT_EQ(build_ebay_user_base_url("https://c.test/i///"), "https://c.test/i/ebay/user");
}

TEST(EbayUserRequest, CarriesTheTokenUnchangedAndTheUsageAndEnvironmentHeaders) {
  for (bool sandbox : {true, false}) {
    services::HttpRequest request;
    request.method = "POST";
    request.url = "https://c.test/integrations/ebay/user/sell/x";
    // Fills in the request that is passed to it, adding the token and headers; here the method and
    // URL are set beforehand.
    build_ebay_user_request(request, " tok ", sandbox, "ebay.user.marketing.list_campaigns");
    // The token is not trimmed, so a caller holding one with stray spaces sends it with them.
    EXPECT_EQ(request.bearer_token, " tok ");
    const services::HttpHeaders expected = {{"X-Kerbonix-Version", KERBONIX_VERSION},
                                            {"X-Kerbonix-Client", "desktop"},
                                            {"X-Usage-Action", "ebay.user.request"},
                                            {"X-Usage-Action-Detail", "ebay.user.marketing.list_campaigns"},
                                            {"X-EBAY-Sandbox", sandbox ? "true" : "false"}};
    // Compares the complete set of headers, so an additional one fails the test just as an absent
    // one does.
    EXPECT_EQ(request.headers, expected);

    services::HttpRequest plain;
    // This function sets the token and three headers; the two usage headers come only with
    // build_ebay_user_request, which is also given the detail text.
    apply_ebay_proxy_headers(plain, "tok", sandbox);
    EXPECT_EQ(plain.bearer_token, "tok");
    EXPECT_EQ(plain.headers, (services::HttpHeaders{{"X-Kerbonix-Version", KERBONIX_VERSION},
                                                    {"X-Kerbonix-Client", "desktop"},
                                                    {"X-EBAY-Sandbox", sandbox ? "true" : "false"}}));
  }
}

TEST(EnsureEbayResponseSuccess, PassesEvery2xxAndWordsTheRestWithTheStatus) {
  struct Case {
    long status;
    std::optional<std::string> message;
  };
  // The rows 199, 200, 299 and 300 sit on both edges of the accepted range. Codes without a
  // standard phrase, such as 199 and 599, get a fixed text in its place.
  const std::vector<Case> cases = {
      {200, std::nullopt},
      {201, std::nullopt},
      {207, std::nullopt},
      {299, std::nullopt},
      {199, "Create ad failed (199 <unknown status code>): body"},
      {300, "Create ad failed (300 Multiple Choices): body"},
      {404, "Create ad failed (404 Not Found): body"},
      {500, "Create ad failed (500 Internal Server Error): body"},
      {599, "Create ad failed (599 <unknown status code>): body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The response is handed back complete on success, which the header and body checks below
    // confirm, so callers can go on reading from the returned value.
    auto answer = ensure_ebay_response_success(services::HttpResponse{c.status, {{"Location", "x"}}, "body"},
                                               "Create ad");
    if (!c.message) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->body, "body");
      EXPECT_EQ(answer->header("Location"), "x");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.message);
      EXPECT_TRUE(answer.error().is(ErrorKind::remote));
      // The status is also kept as a number, so callers can tell a 404 from a 500 without parsing
      // the message.
      EXPECT_EQ(answer.error().code, static_cast<int>(c.status));
    }
  }
  // The expected text is built with reply_text_for_message, so the test requires that helper to be
  // applied to the body without fixing what it does with 9000 characters.
  auto long_body = ensure_ebay_response_success(services::HttpResponse{400, {}, std::string(9000, 'y')}, "Get");
  ASSERT_FALSE(long_body);
  EXPECT_EQ(long_body.error().message,
            "Get failed (400 Bad Request): " + services::reply_text_for_message(std::string(9000, 'y')));
}

TEST(EbayMarketplaceSites, TheTenMarketplacesBothWaysAndNothingElse) {
  EXPECT_EQ(map_marketplace_to_site_id(" EBAY_GB "), 3);
  // The leading bytes are a no-break space in UTF-8, so trimming covers more than ASCII blanks.
  // The literal is split because the E, B and A that follow would otherwise be read as more hex
  // digits of the escape.
  EXPECT_EQ(map_marketplace_to_site_id("\xc2\xa0" "EBAY_DE\n"), 77);
  EXPECT_EQ(map_marketplace_to_site_id("EBAY_MOTORS_US"), 100);
  // Zero is a real site id, so callers have to test whether a value is present and not whether it
  // is non-zero.
  EXPECT_EQ(map_marketplace_to_site_id("EBAY_US"), 0);
  // Apart from the trimming, names must match exactly: lower case and a hyphen are both refused.
  for (const char* none : {"ebay_gb", "EBAY-GB", "", "EBAY_"}) EXPECT_EQ(map_marketplace_to_site_id(none), std::nullopt);
  EXPECT_EQ(map_site_id_to_marketplace(100), "EBAY_MOTORS_US");
  EXPECT_EQ(map_site_id_to_marketplace(186), "EBAY_ES");
  for (std::int64_t none : {1, 205, -1}) EXPECT_EQ(map_site_id_to_marketplace(none), std::nullopt);
}

TEST(NormalizeGtin, KeepsTheDigitsOfACodeWithAValidCheckDigit) {
  struct Case {
    std::string text;
    std::optional<std::string> gtin;
  };
  // The check digit weighs the digits before it by 3 and 1 in turn from the right. For
  // 036000291452 that is 15 + 4 + 3 + 9 + 6 + 18 + 3 = 58, and 2 more reach 60, so a final 2
  // passes and a final 3 fails. Hyphens and spaces are dropped first; the accepted rows have 8,
  // 12, 13 or 14 digits.
  const std::vector<Case> cases = {
      {"0-36000-29145-2", "036000291452"},  // UPC-A with hyphens
      {"036000 291452", "036000291452"},
      {"036000291453", std::nullopt},  // wrong check digit
      {"96385074", "96385074"},        // EAN-8
      {"4006381333931", "4006381333931"},
      {"00012345600012", "00012345600012"},  // GTIN-14 keeps its zeros
      {"03600029145", std::nullopt},         // 11 digits
      {"", std::nullopt},
      {"\xd9\xa0" "36000291452", std::nullopt},  // an Arabic-Indic zero is no digit here
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_gtin(c.text), c.gtin) << c.text;
}

TEST(ExtractCategoryLabel, TakesTheFirstNonBlankStringMember) {
  struct Case {
    std::string json;
    std::optional<std::string> label;
  };
  // The members are tried in the order categoryName, name, categoryId, passing over blank texts
  // and values that are not strings; the text found is trimmed. That is how a numeric categoryName
  // gives way to " 625 ", while a numeric categoryId leaves no label. A bare string is a label
  // itself, but an array is not searched.
  const std::vector<Case> cases = {
      {R"({"categoryName":"  ","name":"Cameras","categoryId":"625"})", "Cameras"},
      {R"({"categoryId":625})", std::nullopt},
      {R"({"categoryName":7,"categoryId":" 625 "})", "625"},
      {R"("  Lenses ")", "Lenses"},
      {R"(["Cameras"])", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(" ")", std::nullopt},
  };
  // Json::parse throws on malformed text, so each row has to be valid JSON; the extractor itself
  // is given parsed values.
  for (const auto& c : cases) EXPECT_EQ(extract_category_label(Json::parse(c.json)), c.label) << c.json;
}

}  // namespace
}  // namespace kerbonix::ebay::api
