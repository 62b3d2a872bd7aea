// Browse listing totals and category samples against the fake cloud's Browse
// search, with the source API cache on a moved program clock: the query that
// is sent and keyed, a reply kept for 6 hours, an older one standing in after
// a 429 or 5xx answer only, and the categories of a sample page.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/browse_client.hpp"
#include "ebay/categories/browse_totals.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace browse_totals_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeEbayMarketSearch;
using kerbonix::testing::FakeResponse;
using Pairs = api::BrowseQueryPairs;

// Tests the parts first and then the whole: building the query pairs, reading a total and grouping
// a sample are called as plain functions, and the fixture then runs fetches that use them against
// a fake cloud and a temporary database. A fetch looks for a row under a key made of label,
// marketplace, environment and pairs, and goes to the Browse route when no fresh, readable one is
// there. A JSON reply is stored before its total is read. The tests tell a stored answer from a
// sent request by counting requests on the route, and move the clock by hand to age the rows.
constexpr std::string_view kRoute = FakeEbayMarketSearch::kBrowseSearchRoute;
// A UPC-A with a good check digit, and the same with its last digit wrong.
constexpr std::string_view kUpc = "036000291452";
// In the first eleven digits the odd places add up to 14, times 3 is 42, and the even places add
// 16. That makes 58, so a final 2 reaches 60, while the 3 here gives 61, which is not a multiple
// of ten.
constexpr std::string_view kBadUpc = "036000291453";

// Order is part of the result, since the pairs make up both the query that is sent and the cache
// key. With a usable query it is limit, category_ids, q, gtin. A blank query takes the gtin as its
// text, and q then comes after gtin.
TEST(BrowseTotalQuery, PairsAreBuiltInOrderFromTheUsableParts) {
  using Opt = std::optional<std::string>;
  struct Case {
    std::string query;
    Opt gtin;
    Opt category;
    std::optional<Pairs> pairs;  // none: refused
    std::string_view message = {};
  };
  // A gtin that fails its check is dropped without an error while a query remains, and the call is
  // refused when nothing is left to search for. An absent category is accepted but a blank one is
  // refused, so a blank never widens the total to the whole marketplace. Spaces and hyphens in a
  // gtin are removed before its check.
  const std::vector<Case> cases = {
      {" Nikon F3 ", std::nullopt, std::nullopt, Pairs{{"limit", "1"}, {"q", "Nikon F3"}}},
      {"Nikon", std::nullopt, " 625 ", Pairs{{"limit", "1"}, {"category_ids", "625"}, {"q", "Nikon"}}},
      {"Nikon", std::string(kUpc), std::nullopt, Pairs{{"limit", "1"}, {"q", "Nikon"}, {"gtin", std::string(kUpc)}}},
      {" ", "0-36000 29145-2", "9355",
       Pairs{{"limit", "1"}, {"category_ids", "9355"}, {"gtin", std::string(kUpc)}, {"q", std::string(kUpc)}}},
      {"Nikon", std::string(kBadUpc), std::nullopt, Pairs{{"limit", "1"}, {"q", "Nikon"}}},
      {"Nikon", std::nullopt, " ", std::nullopt, kTotalMissingCategoryMessage},
      {" \u00a0", std::string(kBadUpc), std::nullopt, std::nullopt, kTotalMissingQueryMessage},
      {"", "03600029145", std::nullopt, std::nullopt, kTotalMissingQueryMessage},  // 11 digits
      {"", "not digits", std::nullopt, std::nullopt, kTotalMissingQueryMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("query \"" + c.query + "\" gtin " + c.gtin.value_or("-") + " category " + c.category.value_or("-"));
    auto pairs = build_category_total_query_params(c.query, c.gtin, c.category);
    if (c.pairs) {
      ASSERT_TRUE(pairs) << pairs.error();
      EXPECT_EQ(*pairs, *c.pairs);
    } else {
      ASSERT_FALSE(pairs);
      EXPECT_EQ(pairs.error().message, c.message);
    }
  }
  // The sample follows the same rules for query and gtin, but asks for 50 items, takes no category
  // and has its own message when refused.
  auto sample = build_category_sample_query_params("", std::string("0360 0029 1452"));
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(*sample, (Pairs{{"limit", "50"}, {"gtin", std::string(kUpc)}, {"q", std::string(kUpc)}}));
  auto refused = build_category_sample_query_params("  ", std::string(kBadUpc));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kSampleMissingQueryMessage);
}

// The number's JSON form decides, not its value: 12.0 and 1e3 are whole but parse as floating
// point, so they give none. 18446744073709551615 fits an unsigned 64-bit integer and is capped at
// the signed maximum, 9223372036854775807, instead of wrapping to -1. Zero is a real total and
// differs from none.
TEST(BrowseTotalReply, OnlyAnIntegerTotalCounts) {
  struct Case {
    std::string reply;
    std::optional<std::int64_t> total;
  };
  const std::vector<Case> cases = {
      {R"({"total":5})", 5},
      {R"({"total":0})", 0},
      {R"({"total":-3})", -3},
      {R"({"total":18446744073709551615})", std::numeric_limits<std::int64_t>::max()},
      {R"({"total":12.0})", std::nullopt},
      {R"({"total":1e3})", std::nullopt},
      {R"({"total":"5"})", std::nullopt},
      {R"({"total":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([5])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_json_total(Json::parse(c.reply)), c.total) << c.reply;
}

TEST(BrowseCategorySampleReply, SummariesAreGroupedByTheirCategory) {
  // A missing list, an empty one and an object in its place all give an empty sample rather than
  // an error.
  EXPECT_EQ(count_item_summary_categories(Json::parse(R"({"total":3})")), BrowseCategorySample{});
  EXPECT_EQ(count_item_summary_categories(Json::parse(R"({"itemSummaries":[]})")), BrowseCategorySample{});
  EXPECT_EQ(count_item_summary_categories(Json::parse(R"({"itemSummaries":{"categoryId":"1"}})")),
            BrowseCategorySample{});

  // Items c, d and e have no category id, and the last element isn't an object, so they are passed
  // over. Item a's id needs trimming before it can fall into the same group as b's.
  const Json reply = Json::parse(R"({"itemSummaries":[
      {"itemId":"a","categoryId":" 15230 "},
      {"itemId":"b","categories":[{"categoryId":"15230","categoryName":"Film Cameras"},{"categoryName":"Cameras"}]},
      {"itemId":"c","categoryName":"Later name","categoryPath":"Other|Path"},
      {"itemId":"d"},
      {"itemId":"e","categories":[{"categoryName":"No id"}]},
      {"itemId":"f","categoryId":"625","categoryName":"  ","categories":[{"categoryId":"625","name":"Lenses"}],
       "categoryPath":" Cameras | | Lenses "},
      "not an object"
  ]})");
  BrowseCategorySample expected;
  // Item a has an id but no name, so name and path come from b. Its categories run from the leaf
  // up, and the path turns them round: Film Cameras, Cameras becomes "Cameras > Film Cameras".
  expected.counts["15230"] = api::CategoryBrowseCount{"Film Cameras", "Cameras > Film Cameras", 2};
  // The blank categoryName is ignored in favour of the name in the categories list. The path is
  // split at each bar, its blank middle part dropped, and the rest joined with " > ".
  expected.counts["625"] = api::CategoryBrowseCount{"Lenses", "Cameras > Lenses", 1};
  // Counts the items that gave a category, here a, b and f out of seven elements, so it equals the
  // sum of the group counts.
  expected.sampled_items = 3;
  EXPECT_EQ(count_item_summary_categories(reply), expected);
}

// Declaration order matters: cloud is built on the app's cloud, and prod takes its base URL from
// cloud. The last field of prod is the sandbox flag.
class BrowseTotals : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayCategories cloud{app.cloud()};
  api::EbayProxyContext prod{cloud.integrations_base_url(), "browse-token", false};

  db::Pool& pool() { return *app.state().db; }
  // Searches by text alone, with no gtin or category, which is why query_key needs just the limit
  // and q pairs to name the same row.
  Result<std::int64_t> total(std::string_view query, const api::EbayProxyContext& context,
                             std::string_view marketplace = "EBAY_US") {
    return fetch_browse_category_total(pool(), *services::shared_http_client(), context, marketplace, query,
                                       std::nullopt, std::nullopt, kCategoryQueryTotalLabel);
  }
  std::size_t requests() { return cloud.request_count(kRoute); }
  // A failed read is recorded as a test failure and then comes back as none, like a key without a
  // row, so the test goes on.
  std::optional<std::string> cached(std::string_view key) {
    auto row = sources::pipeline::read_source_api_cache(pool(), "ebay", key);
    EXPECT_TRUE(row) << row.error();
    return row ? *row : std::nullopt;
  }
  // Takes the query already trimmed, because the fetch makes its key from the built pairs and not
  // from the caller's raw text.
  std::string query_key(std::string_view query, bool sandbox = false, std::string_view marketplace = "EBAY_US") {
    return api::browse_search_cache_key(kCategoryQueryTotalLabel, marketplace, sandbox, Pairs{{"limit", "1"}, {"q", std::string(query)}});
  }
};

TEST_F(BrowseTotals, ATotalIsKeptSixHoursUnderItsTrimmedQuery) {
  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(42));
  auto first = total("  Nikon F3 ", prod);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 42);
  ASSERT_EQ(requests(), 1u);
  const auto request = cloud.requests(kRoute)[0];
  EXPECT_EQ(request.query, "limit=1&q=Nikon+F3");
  EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");
  EXPECT_EQ(request.header("X-EBAY-Sandbox"), "false");
  EXPECT_EQ(request.header("Authorization"), "Bearer browse-token");
  // The row holds the reply's JSON, not just the number, so a later call reads the total out of it
  // again.
  EXPECT_EQ(cached(query_key("Nikon F3")), R"({"itemSummaries":[],"total":42})");

  // The new answer is scripted before the clock moves, so a request sent too early would show 7
  // instead of 42.
  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(7));
  clock.advance(6h - 1s);
  auto again = total("Nikon F3", prod);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 42);
  EXPECT_EQ(requests(), 1u);

  // The row is now 6 hours and 1 second old, against 5:59:59 at the call before.
  clock.advance(2s);
  auto later = total("Nikon F3", prod);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, 7);
  EXPECT_EQ(requests(), 2u);
}

TEST_F(BrowseTotals, EachEnvironmentAndMarketplaceHasItsOwnEntry) {
  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(1));
  api::EbayProxyContext sandbox = prod;
  sandbox.sandbox = true;
  ASSERT_TRUE(total("lens", prod));
  ASSERT_TRUE(total("lens", sandbox));
  ASSERT_TRUE(total("lens", prod, "EBAY_GB"));
  // The query text is the same in the three calls, so a row shared between environments or
  // marketplaces would show as a lower count.
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(cloud.requests(kRoute)[1].header("X-EBAY-Sandbox"), "true");
  EXPECT_EQ(cloud.requests(kRoute)[2].header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_GB");
  EXPECT_TRUE(cached(query_key("lens")));
  EXPECT_TRUE(cached(query_key("lens", true)));
  EXPECT_TRUE(cached(query_key("lens", false, "EBAY_GB")));
}

TEST_F(BrowseTotals, AnOlderEntryStandsInOnlyAfterA429OrA5xx) {
  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(42));
  ASSERT_TRUE(total("lens", prod));
  clock.advance(7h);
  struct Case {
    int status;
    std::optional<std::int64_t> answer;
    std::string message;
  };
  // 599 shows that the whole 5xx range counts, not just the usual codes. With 404 and 400 eBay has
  // refused the request itself, so the old total is not used in their place.
  const std::vector<Case> cases = {
      {503, 42, ""},
      {429, 42, ""},
      {599, 42, ""},
      {404, std::nullopt, "Browse API total check failed (404 Not Found): nope"},
      {400, std::nullopt, "Browse API total check failed (400 Bad Request): nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    cloud.script(kRoute, FakeResponse{c.status, "nope"});
    // Serving the old row must not renew it. If the 503 case did, the row would be fresh for the
    // cases after it, and 404 and 400 would answer 42 without a request.
    auto answer = total("lens", prod);
    if (c.answer) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, *c.answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.message);
    }
  }
  // Without an entry a 503 is a failure too.
  cloud.script(kRoute, FakeResponse{503, "busy"});
  auto unknown = total("other", prod);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Browse API total check failed (503 Service Unavailable): busy");
}

// The same gap gets three messages, depending on whether the reply came straight from eBay, from a
// fresh row or from a stale one.
TEST_F(BrowseTotals, AReplyWithoutATotalIsKeptAndNamedByWhereItCameFrom) {
  cloud.script(kRoute, FakeResponse{200, R"({"total":12.0})"});
  auto reply = total("lens", prod);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, kReplyTotalMissingMessage);
  auto fresh = total("lens", prod);
  ASSERT_FALSE(fresh);
  // The first reply was stored although its total couldn't be read, so this call finds a fresh row
  // and sends nothing. The error therefore lasts until that row is six hours old.
  EXPECT_EQ(fresh.error().message, kCachedTotalMissingMessage);
  EXPECT_EQ(requests(), 1u);

  // At 7 hours the row is stale, so the fetch asks again; the 500 brings the old row back, which
  // still has no usable total.
  clock.advance(7h);
  cloud.script(kRoute, FakeResponse{500, "{}"});
  auto stale = total("lens", prod);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, kStaleTotalMissingMessage);

  cloud.script(kRoute, FakeResponse{200, "not json"});
  auto undecodable = total("fresh query", prod);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().message, services::kDecodeBodyError);
  // A body that isn't JSON is not stored, so the next call for this query asks eBay again.
  EXPECT_FALSE(cached(query_key("fresh query")));
}

TEST_F(BrowseTotals, ACachedRowThatDoesNotReadCountsAsStale) {
  // The row has only just been written, yet being unreadable it neither spares the request nor
  // stands in after the 503.
  ASSERT_TRUE(sources::pipeline::upsert_source_api_cache(pool(), "ebay", query_key("lens"), "{broken"));
  cloud.script(kRoute, FakeResponse{503, "busy"});
  auto refused = total("lens", prod);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Browse API total check failed (503 Service Unavailable): busy");

  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(9));
  auto renewed = total("lens", prod);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(*renewed, 9);
  // A good reply replaces the broken row under the same key.
  EXPECT_EQ(cached(query_key("lens")), R"({"itemSummaries":[],"total":9})");
}

TEST_F(BrowseTotals, ASampleAsksForFiftyAndIsKeptUnderItsOwnLabel) {
  const Json items = Json::array({FakeEbayMarketSearch::browse_item("625", "Lenses"),
                                  FakeEbayMarketSearch::browse_item("625"),
                                  FakeEbayMarketSearch::browse_item("15230", "Film Cameras")});
  cloud.script(kRoute, FakeEbayMarketSearch::browse_answer(1000, items));
  auto sample = fetch_category_browse_counts(pool(), *services::shared_http_client(), prod, "EBAY_DE", "lens",
                                             std::nullopt);
  ASSERT_TRUE(sample) << sample.error();
  // Counts the items on the page, not the 1000 that the reply gives as its total.
  EXPECT_EQ(sample->sampled_items, 3u);
  // Two items share 625 and one name serves both; without path data the path is none rather than
  // empty.
  EXPECT_EQ(sample->counts.at("625"), (api::CategoryBrowseCount{"Lenses", std::nullopt, 2}));
  EXPECT_EQ(cloud.requests(kRoute)[0].query, "limit=50&q=lens");
  // Label and limit differ from those of a total, so the same search text gives two separate rows.
  const std::string key =
      api::browse_search_cache_key(kCategoryBrowseCountsLabel, "EBAY_DE", false, Pairs{{"limit", "50"}, {"q", "lens"}});
  EXPECT_TRUE(cached(key));

  clock.advance(7h);
  cloud.script(kRoute, FakeResponse{502, "gateway"});
  auto stale = fetch_category_browse_counts(pool(), *services::shared_http_client(), prod, "EBAY_DE", "lens",
                                            std::nullopt);
  ASSERT_TRUE(stale) << stale.error();
  // The older page is grouped again from its stored reply, and the result matches the first sample
  // in full.
  EXPECT_EQ(*stale, *sample);
  // No row exists for this text, so the 502 is reported, worded as a search rather than a total
  // check.
  auto refused = fetch_category_browse_counts(pool(), *services::shared_http_client(), prod, "EBAY_DE", "other",
                                              std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Browse API search failed (502 Bad Gateway): gateway");
}

}  // namespace browse_totals_test_detail
}  // namespace kerbonix::ebay::categories
