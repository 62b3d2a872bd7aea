// The catalog aspect refinements command as the front end calls it, against
// the fake cloud's Catalog search made for the connected seller: what is asked
// and under which key it is kept, how the values are chosen, and how long a
// kept answer counts on a moved program clock.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/proxy_context.hpp"
#include "ebay/categories/catalog_refinements.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace catalog_refinements_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeEbayMarketSearch;
using kerbonix::testing::FakeResponse;
using Values = FakeEbayMarketSearch::CatalogValues;

// Scripted answers and request counts both go by this route, so the counts below leave out calls
// to other routes, such as the OAuth status.
constexpr std::string_view kRoute = FakeEbayMarketSearch::kCatalogSearchRoute;

TEST(CatalogRefinementsReply, EachAspectKeepsItsFiveMostFrequentDistinctValues) {
  struct Case {
    std::string label;
    // A vector of pairs keeps the aspects in reply order and lets one name come twice, which the
    // last case needs.
    std::vector<std::pair<std::string, Values>> aspects;
    CatalogAspectRefinements expected;
  };
  // In "five of seven", b and d lead with 7, then g 6, e 5 and c 3; f with 2 and a with 1 fall off
  // the end. "Black" keeps its first spelling and "black" takes no second place. A blank value is
  // dropped even with the highest count, and an aspect left without values is dropped with its
  // name. "Color " trims to "Color", so its values replace the earlier ones and are not added to
  // them.
  const std::vector<Case> cases = {
      {"case-insensitive repeats", {{"Color", {{"Black", 12}, {"black", 3}, {"Blue", 12}}}}, {{"Color", {"Black", "Blue"}}}},
      {"five of seven",
       {{"Size", {{"a", 1}, {"b", 7}, {"c", 3}, {"d", 7}, {"e", 5}, {"f", 2}, {"g", 6}}}},
       {{"Size", {"b", "d", "g", "e", "c"}}}},
      {"no count sorts last", {{"Brand", {{"Zeiss", std::nullopt}, {"Nikon", 1}}}}, {{"Brand", {"Nikon", "Zeiss"}}}},
      {"trimmed names and values", {{"  Model ", {{"  F3 ", 2}, {" ", 9}}}}, {{"Model", {"F3"}}}},
      {"blank values only", {{"Color", {{" ", 4}, {"", 2}}}}, {}},
      {"blank name", {{"  ", {{"x", 1}}}}, {}},
      {"a later name replaces", {{"Color", {{"Red", 1}}}, {"Color ", {{"Green", 1}}}}, {{"Color", {"Green"}}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_catalog_aspect_refinements_reply(FakeEbayMarketSearch::catalog_answer(c.aspects).body);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.label;
  }
  // A blank body and a missing, empty or null refinement all mean "no aspects": the parse succeeds
  // with an empty map, unlike the garbage below, which is an error.
  for (const char* empty : {"", "  \n", "{}", R"({"refinement":{}})", R"({"refinement":null})"}) {
    auto parsed = parse_catalog_aspect_refinements_reply(empty);
    ASSERT_TRUE(parsed) << empty;
    EXPECT_TRUE(parsed->empty()) << empty;
  }
  // The reply is 406 characters long, 6 for the tag and 400 for the x's. The message may quote no
  // more than the first kCatalogReplyQuoteChars of them, and ends_with checks that nothing follows
  // the quote.
  const std::string long_garbage = "<html>" + std::string(400, 'x');
  auto unreadable = parse_catalog_aspect_refinements_reply(long_garbage);
  ASSERT_FALSE(unreadable);
  const std::string& message = unreadable.error().message;
  // The message is checked in three pieces so that the JSON parser's own wording in the middle
  // stays free. Only the position is fixed: '<' cannot start a JSON value, so parsing stops at
  // column 1.
  EXPECT_TRUE(message.starts_with("Catalog API aspect refinements returned an unreadable reply (")) << message;
  EXPECT_NE(message.find(" at line 1 column 1): "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with("): " + long_garbage.substr(0, kCatalogReplyQuoteChars))) << message;
}

class CatalogRefinementsCommand : public ::testing::Test {
 protected:
  // Members are built in the order declared: the clock stands before the app starts, and the two
  // fakes come last because they are made from app.cloud().
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbay ebay{app.cloud()};
  FakeEbayCategories cloud{app.cloud()};

  void SetUp() override {
    // Tests start with a connected seller; the one about failures scripts a disconnected status
    // over this.
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  }
  db::Pool& pool() { return *app.state().db; }
  Result<Json> refinements(Json args) { return app.invoke("get_ebay_catalog_aspect_refinements", args); }
  std::size_t requests() { return cloud.request_count(kRoute); }
  // Builds the key with the same function as the program and the app's own sandbox setting, so
  // that tests need not spell out its format. Callers pass the query already trimmed and in lower
  // case. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value; the fallback to true only fills in after that failure is reported.
  std::string key(std::string_view query, std::string_view category, std::string_view marketplace) {
    auto sandbox = api::read_ebay_sandbox_setting(pool());
    EXPECT_TRUE(sandbox) << sandbox.error();
    return catalog_refinements_cache_key(query, category, marketplace, sandbox.value_or(true));
  }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  void answer(const std::vector<std::pair<std::string, Values>>& aspects) {
    cloud.script(kRoute, FakeEbayMarketSearch::catalog_answer(aspects));
  }
};

TEST_F(CatalogRefinementsCommand, NeitherAQueryNorACategoryAnswersEmptyWithoutAnyRequest) {
  // A query of one character after trimming counts as no query, and a blank or null category as no
  // category, so none of these leaves anything to ask for.
  for (const Json& args : {Json{{"query", ""}}, Json{{"query", " a "}, {"categoryId", "  "}},
                           Json{{"query", "x"}, {"categoryId", nullptr}}}) {
    auto reply = refinements(args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::object()) << args.dump();
  }
  // This counts requests on every route, so not even the connection status was asked for.
  EXPECT_EQ(app.cloud().request_count(), 0u);
  // An empty query is a valid question with an empty answer, but leaving the argument out is an
  // error.
  auto missing = refinements(Json::object());
  ASSERT_FALSE(missing);
}

TEST_F(CatalogRefinementsCommand, TheRequestCarriesWhatIsUsedAndTheMarketplace) {
  answer({{"Brand", {{"Nikon", 3}}}});
  struct Case {
    Json args;
    std::optional<std::string> stored_marketplace;
    std::string query_string;
    std::string marketplace;
    std::string cache_key;
  };
  // In the first case "a" is too short and is left out of both the request and the key, while the
  // category alone is enough to ask. The second shows the marketplace argument winning over the
  // stored one, the third a blank argument giving way to it. Each case has its own key, so an
  // earlier answer cannot stand in for a request.
  const std::vector<Case> cases = {
      {Json{{"query", "a"}, {"categoryId", " 9355 "}}, std::nullopt, "fieldgroups=ASPECT_REFINEMENTS&category_ids=9355",
       "EBAY_US", key("", "9355", "EBAY_US")},
      {Json{{"query", " Nikon F3 "}, {"marketplaceId", " EBAY_GB "}}, " EBAY_DE ",
       "fieldgroups=ASPECT_REFINEMENTS&q=Nikon+F3", "EBAY_GB", key("nikon f3", "", "EBAY_GB")},
      {Json{{"query", "Nikon F3"}, {"categoryId", "625"}, {"marketplaceId", " "}}, " EBAY_DE ",
       "fieldgroups=ASPECT_REFINEMENTS&q=Nikon+F3&category_ids=625", "EBAY_DE", key("nikon f3", "625", "EBAY_DE")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // A case without a stored marketplace leaves the setting as it is, so it must come before the
    // cases that write one; otherwise EBAY_US would not be the default it meets.
    if (c.stored_marketplace) {
      ASSERT_TRUE(services::write_setting_value(pool(), "ebay_default_marketplace_id", *c.stored_marketplace));
    }
    // Requests add up over the cases, so each case compares with the count before it.
    const std::size_t before = requests();
    auto reply = refinements(c.args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::parse(R"({"Brand":["Nikon"]})"));
    ASSERT_EQ(requests(), before + 1);
    const auto request = cloud.requests(kRoute).back();
    EXPECT_EQ(request.query, c.query_string);
    EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), c.marketplace);
    EXPECT_EQ(request.header("X-Usage-Action"), "ebay.user.request");
    EXPECT_EQ(request.header("X-Usage-Action-Detail"), "ebay.catalog.aspect_refinements");
    // The kept value is the chosen aspects, not the raw cloud reply, and its time is kept under
    // the same key with a suffix.
    EXPECT_EQ(setting(c.cache_key), R"({"Brand":["Nikon"]})");
    EXPECT_EQ(setting(c.cache_key + "_updated_at"), clock.text());
  }
}

TEST_F(CatalogRefinementsCommand, AQueryInAnotherCaseSharesTheKeptAnswer) {
  answer({{"Model", {{"iPhone 15", 4}}}});
  ASSERT_TRUE(refinements(Json{{"query", "iPhone"}, {"categoryId", "9355"}}));
  auto again = refinements(Json{{"query", "IPHONE"}, {"categoryId", "9355"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, Json::parse(R"({"Model":["iPhone 15"]})"));
  ASSERT_EQ(requests(), 1u);
  // Only the key ignores case; the cloud is sent the query as typed.
  EXPECT_EQ(cloud.requests(kRoute)[0].param("q"), "iPhone");

  // The kept answer is still fresh here, so the second request comes from forceRefresh alone.
  auto forced = refinements(Json{{"query", "IPHONE"}, {"categoryId", "9355"}, {"forceRefresh", true}});
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(cloud.requests(kRoute)[1].param("q"), "IPHONE");
}

TEST_F(CatalogRefinementsCommand, AKeptAnswerCountsADayOrSixHoursWhenEmpty) {
  const Json with_aspects{{"query", "lens"}};
  const Json without_aspects{{"query", "nothing"}};
  answer({{"Brand", {{"Nikon", 3}}}});
  ASSERT_TRUE(refinements(with_aspects));
  cloud.script(kRoute, FakeResponse{200, ""});  // an empty body: no aspects
  auto empty = refinements(without_aspects);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Json::object());
  ASSERT_EQ(requests(), 2u);

  // At 5 hours the empty answer is still inside its six hours.
  clock.advance(5h);
  ASSERT_TRUE(refinements(without_aspects));
  EXPECT_EQ(requests(), 2u);
  clock.advance(2h);  // 7 hours
  ASSERT_TRUE(refinements(without_aspects));
  EXPECT_EQ(requests(), 3u);
  // At 7 hours the empty answer has run out and was asked for again, but the one with aspects has
  // its full day, so the count stays at 3.
  auto kept = refinements(with_aspects);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, Json::parse(R"({"Brand":["Nikon"]})"));
  EXPECT_EQ(requests(), 3u);
  clock.advance(18h);  // 25 hours
  ASSERT_TRUE(refinements(with_aspects));
  EXPECT_EQ(requests(), 4u);
}

TEST_F(CatalogRefinementsCommand, FailuresAreNeverAnsweredFromAKeptAnswer) {
  answer({{"Brand", {{"Nikon", 3}}}});
  ASSERT_TRUE(refinements(Json{{"query", "lens"}}));
  // This makes the kept answer too old, so a request goes out. The old row is still stored, and
  // the failures below must not fall back on it.
  clock.advance(25h);
  cloud.script(kRoute, FakeResponse{500, "boom"});
  auto failed = refinements(Json{{"query", "lens"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Catalog API aspect refinements failed (500 Internal Server Error): boom");

  // A reply with status 200 that is not JSON fails as well, and is not taken as "no aspects".
  cloud.script(kRoute, FakeResponse{200, "not json"});
  auto unreadable = refinements(Json{{"query", "lens"}});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.ends_with("): not json")) << unreadable.error().message;

  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_connected", "false"));
  auto disconnected = refinements(Json{{"query", "lens"}});
  ASSERT_FALSE(disconnected);
  EXPECT_EQ(disconnected.error().message, "eBay is not connected. Connect eBay in Settings.");
}

TEST_F(CatalogRefinementsCommand, AKeptAnswerThatDoesNotReadIsAskedForAgain) {
  const std::string k = key("lens", "", "EBAY_US");
  ASSERT_TRUE(services::write_setting_value(pool(), k, "[not a map"));
  // The time is current, so only the unreadable value can be the reason for a new request.
  ASSERT_TRUE(services::write_setting_value(pool(), k + "_updated_at", clock.text()));
  answer({{"Brand", {{"Nikon", 3}}}});
  auto reply = refinements(Json{{"query", "lens"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(requests(), 1u);
  // The good answer replaces the broken value under the same key.
  EXPECT_EQ(setting(k), R"({"Brand":["Nikon"]})");
}

}  // namespace catalog_refinements_test_detail
}  // namespace kerbonix::ebay::categories
