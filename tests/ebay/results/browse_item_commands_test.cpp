// get_ebay_browse_item and get_cached_ebay_browse_item as the front end calls
// them, against the fake cloud's Browse item route on a moved program clock:
// the id as typed and as cached, the lookup marketplace and environment in
// the request and the cache key, the legacy-number fallback's own id, and a
// cached answer that is not JSON.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "ebay/api/browse_client.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/results/browse_item_lookup.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::results {
namespace browse_item_commands_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayBrowse;
using kerbonix::testing::FakeResponse;

// The first command may send a request and fills the cache. The second just reads the cache and
// answers null when it has nothing usable.
constexpr std::string_view kFetch = "get_ebay_browse_item";
constexpr std::string_view kCached = "get_cached_ebay_browse_item";

Json item_args(std::string_view id) { return Json{{"itemId", id}}; }

// Member order matters: the clock comes before the app, so it is fixed before the app starts and
// outlives it, and the Browse fake comes last because it needs the app's cloud.
class EbayBrowseItemCommands : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayBrowse browse{app.cloud()};

  db::Pool& pool() { return *app.state().db; }
  Result<Json> run(std::string_view command, std::string_view id) { return app.invoke(command, item_args(id)); }
  // Looks into the cache without going through a command. Environment, marketplace and id together
  // form the key, so a test can state exactly where an answer must have been kept. A missing entry
  // gives nullopt, and a failed read also fails the test.
  std::optional<std::string> cached(bool sandbox, std::string_view marketplace, std::string_view id) {
    auto row = sources::pipeline::read_source_api_cache(pool(), "ebay", api::browse_item_cache_key(sandbox, marketplace, id));
    EXPECT_TRUE(row) << row.error();
    return row ? *row : std::nullopt;
  }
};

// A blank id is an error for the fetch but merely an empty answer for the cache read. A missing or
// numeric itemId is refused as a bad argument, and none of these calls reaches eBay.
TEST_F(EbayBrowseItemCommands, ABlankIdIsRefusedOrAnsweredWithNothing) {
  auto fetched = run(kFetch, "  \t ");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message, kMissingEbayItemIdMessage);
  auto cached_answer = run(kCached, "   ");
  ASSERT_TRUE(cached_answer) << cached_answer.error();
  EXPECT_TRUE(cached_answer->is_null());
  EXPECT_FALSE(app.invoke(kFetch, Json::object()));
  EXPECT_FALSE(app.invoke(kCached, Json{{"itemId", 42}}));
  EXPECT_EQ(browse.item_count(), 0u);
}

// Follows one item through its first fetch, two reads from the cache and its expiry.
TEST_F(EbayBrowseItemCommands, AnIdIsFetchedAndCachedTrimmedForSixHours) {
  browse.script_item("v1|42|0", FakeEbayBrowse::item_answer("v1|42|0", "Nikon F3", 199.5, "USD", {{"Brand", "Nikon"}}));
  auto fetched = run(kFetch, "  v1|42|0 ");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->at("item_id"), "v1|42|0");
  EXPECT_EQ(fetched->at("title"), "Nikon F3");
  EXPECT_EQ(fetched->at("price"), 199.5);
  EXPECT_EQ(fetched->at("item_specifics").at("Brand"), "Nikon");
  // The request is counted under the trimmed id, so the spaces were removed before it was sent.
  ASSERT_EQ(browse.item_count("v1|42|0"), 1u);
  const auto request = browse.item_requests()[0];
  EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");
  EXPECT_EQ(request.header("Authorization"), "Bearer test-cloud-token");
  // No ebay_sandbox row: the sandbox.
  EXPECT_EQ(request.header("X-EBAY-Sandbox"), "true");
  EXPECT_TRUE(cached(true, "EBAY_US", "v1|42|0"));

  // Different padding must lead to the same entry, which works because the key is built from the
  // trimmed id.
  auto from_cache = run(kCached, "\tv1|42|0  ");
  ASSERT_TRUE(from_cache) << from_cache.error();
  EXPECT_EQ(*from_cache, *fetched);
  // The fetch command looks in the cache first, so the request count stays at one.
  auto again = run(kFetch, "v1|42|0");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(browse.item_count(), 1u);

  // One second past six hours is enough for the entry to expire. The cached command then answers
  // null and does not fetch a new copy.
  clock.advance(6h + 1s);
  auto expired = run(kCached, "v1|42|0");
  ASSERT_TRUE(expired) << expired.error();
  EXPECT_TRUE(expired->is_null());
  EXPECT_EQ(browse.item_count(), 1u);
}

// Marketplace and environment are part of the cache key as well as of the request, so changing
// either setting hides an entry without removing it.
TEST_F(EbayBrowseItemCommands, TheLookupMarketplaceAndEnvironmentNameTheEntry) {
  browse.script_item("v1|7|0", FakeEbayBrowse::item_answer("v1|7|0", "Lens", 80, "GBP"));
  app.put_setting("ebay_default_marketplace_id", "EBAY_DE");  // never read here
  // The setting is trimmed and put in upper case before use: the request and the key both have
  // EBAY_GB.
  app.put_setting("ebay_lookup_marketplace_id", "  ebay_gb ");
  app.put_setting("ebay_sandbox", "false");
  auto fetched = run(kFetch, "v1|7|0");
  ASSERT_TRUE(fetched) << fetched.error();
  ASSERT_EQ(browse.item_count(), 1u);
  EXPECT_EQ(browse.item_requests()[0].header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_GB");
  EXPECT_EQ(browse.item_requests()[0].header("X-EBAY-Sandbox"), "false");
  EXPECT_TRUE(cached(false, "EBAY_GB", "v1|7|0"));

  auto found = run(kCached, "v1|7|0");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, *fetched);

  // In the sandbox, or on the fallback marketplace, the production GB entry is not there.
  app.put_setting("ebay_sandbox", "true");
  auto in_sandbox = run(kCached, "v1|7|0");
  ASSERT_TRUE(in_sandbox) << in_sandbox.error();
  EXPECT_TRUE(in_sandbox->is_null());
  app.put_setting("ebay_sandbox", "false");
  // A blank lookup marketplace counts as unset and falls back to EBAY_US, where nothing has been
  // cached yet.
  app.put_setting("ebay_lookup_marketplace_id", "   ");
  auto on_us = run(kCached, "v1|7|0");
  ASSERT_TRUE(on_us) << on_us.error();
  EXPECT_TRUE(on_us->is_null());
  // The item is still cached for EBAY_GB, but that entry does not serve EBAY_US, so a second
  // request goes out and gets an entry of its own.
  ASSERT_TRUE(run(kFetch, "v1|7|0"));
  ASSERT_EQ(browse.item_count(), 2u);
  EXPECT_EQ(browse.item_requests()[1].header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");
  EXPECT_TRUE(cached(false, "EBAY_US", "v1|7|0"));
}

// When the item route answers 404 for a plain number, the number is searched for and the item is
// fetched by the id found there, here v1|123456789012|0.
TEST_F(EbayBrowseItemCommands, ALegacyNumberIsCachedUnderEbaysOwnId) {
  const std::string ebay_id = "v1|123456789012|0";
  browse.script_item("123456789012", FakeEbayBrowse::item_not_found_answer());
  browse.script_search("123456789012", 0,
                       FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary(ebay_id, "Found", 42)}));
  browse.script_item(ebay_id, FakeEbayBrowse::item_answer(ebay_id, "Found", 42));
  auto fetched = run(kFetch, "123456789012");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->at("item_id"), ebay_id);

  // The entry is filed under the id eBay returned, not the number typed, so reading the cache by
  // number finds nothing although the fetch by number succeeded.
  auto by_number = run(kCached, "123456789012");
  ASSERT_TRUE(by_number) << by_number.error();
  EXPECT_TRUE(by_number->is_null());
  auto by_id = run(kCached, ebay_id);
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(*by_id, *fetched);

  // A number the search does not find fails with eBay's 404.
  browse.script_item("555555555555", FakeEbayBrowse::item_not_found_answer());
  auto missing = run(kFetch, "555555555555");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Browse API item failed (404 Not Found): " + FakeEbayBrowse::item_not_found_answer().body);
}

// The broken text is placed under the key the commands will use: sandbox and EBAY_US, as no
// settings are stored.
TEST_F(EbayBrowseItemCommands, ACachedItemThatIsNotJsonShowsNothingUntilFetchedAgain) {
  ASSERT_TRUE(sources::pipeline::upsert_source_api_cache(pool(), "ebay",
                                                         api::browse_item_cache_key(true, "EBAY_US", "v1|9|0"), "{oops"));
  // A row that cannot be parsed is treated like a missing one: null rather than an error.
  auto unreadable = run(kCached, "v1|9|0");
  ASSERT_TRUE(unreadable) << unreadable.error();
  EXPECT_TRUE(unreadable->is_null());

  browse.script_item("v1|9|0", FakeEbayBrowse::item_answer("v1|9|0", "Grip", 12));
  auto fetched = run(kFetch, "v1|9|0");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->at("title"), "Grip");
  // The broken entry did not satisfy the fetch, so one request was sent, and its answer replaced
  // the text under the same key.
  EXPECT_EQ(browse.item_count(), 1u);
  auto renewed = run(kCached, "v1|9|0");
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(*renewed, *fetched);
}

// Builds its own app because the fixture's one has a cloud token. Without a token the fetch fails
// before any request is sent, while the cache read still works and finds nothing in the new
// database.
TEST(EbayBrowseItemCommandsOffline, OnlyTheFetchNeedsTheCloudToken) {
  kerbonix::testing::TempApp app(kerbonix::testing::TempApp::Options{.cloud_token = std::nullopt});
  FakeEbayBrowse browse{app.cloud()};
  auto fetched = app.invoke(kFetch, item_args("v1|1|0"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message, api::kConnectKerbonixUsageMessage);
  auto cached_answer = app.invoke(kCached, item_args("v1|1|0"));
  ASSERT_TRUE(cached_answer) << cached_answer.error();
  EXPECT_TRUE(cached_answer->is_null());
  EXPECT_EQ(browse.item_count(), 0u);
}

}  // namespace browse_item_commands_test_detail
}  // namespace kerbonix::ebay::results
