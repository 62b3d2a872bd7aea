// The Browse client of the comparable-listings lookups against the fake
// cloud's Browse routes, with the source API cache on a moved program clock:
// how a search pages (sizes, budgets, totals, duplicates, the parameters it
// sends), what the cache answers for fresh, stale and unreadable entries, the
// item request and its legacy-number fallback, and the id predicates.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ebay/api/browse_client.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::api {
namespace browse_client_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayBrowse;
using kerbonix::testing::FakeResponse;
using Opt = std::optional<std::string>;

// A UPC-A with a good check digit, and the same with its last digit wrong.
constexpr std::string_view kUpc = "036000291452";
// In the good code the digits in odd places add up to 14 and those in even places, check digit
// aside, to 16. 3 * 14 + 16 = 58, so the check digit has to be 2, and the 3 here fails.
constexpr std::string_view kBadUpc = "036000291453";

// `count` summaries named "<stem>-<first>" onwards.
std::vector<Json> summaries(std::string_view stem, int first, int count) {
  std::vector<Json> out;
  for (int i = first; i < first + count; ++i) {
    out.push_back(FakeEbayBrowse::item_summary(std::string(stem) + "-" + std::to_string(i), "Item", 10.0 + i));
  }
  return out;
}

// The stored text as the JSON it holds, member order aside.
nlohmann::json as_json(const std::optional<std::string>& text) {
  // Parsing without exceptions turns broken text into a discarded value, and no text gives null.
  // Neither equals a stored object, so a missing or broken entry fails the comparison instead of
  // throwing out of the test.
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

std::vector<std::string> ids_of(const std::vector<EbayResultItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.item_id);
  return out;
}

std::vector<std::string> ids_named(std::string_view stem, int first, int count) {
  std::vector<std::string> out;
  for (int i = first; i < first + count; ++i) out.push_back(std::string(stem) + "-" + std::to_string(i));
  return out;
}

// Members are built in this order and torn down in reverse: the clock is set before the app starts
// and outlives it, and the fake needs the app's cloud. googletest makes a new fixture for each
// test.
class EbayBrowseClient : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayBrowse browse{app.cloud()};

  // The pool and the HTTP client are passed as plain pointers from their holders, so a connection
  // must not be kept beyond the fixture. Sandbox and marketplace are parameters because both go
  // into the request headers and the cache key.
  BrowseConnection connection(bool sandbox = false, std::string marketplace = "EBAY_US") {
    return BrowseConnection{app.state().db.get(), services::shared_http_client().get(),
                            EbayProxyContext{browse.integrations_base_url(), "browse-token", sandbox},
                            std::move(marketplace)};
  }
  db::Pool& pool() { return *app.state().db; }
  // Two layers come back: an error if the read failed, and inside it no value if there is no
  // entry. A failed read is reported here, since a caller that expects no entry would otherwise
  // take the nullopt for success.
  std::optional<std::string> cached(std::string_view key) {
    auto row = sources::pipeline::read_source_api_cache(pool(), "ebay", key);
    EXPECT_TRUE(row) << row.error();
    return row ? *row : std::nullopt;
  }
  // Writes straight to the cache, past the client, which is how text that is not JSON gets in.
  // ASSERT_TRUE needs a function returning void and leaves just this function, so the calling test
  // runs on after a failure.
  void store(std::string_view key, std::string_view payload) {
    ASSERT_TRUE(sources::pipeline::upsert_source_api_cache(pool(), "ebay", key, payload));
  }
  // Built with the client's own key function. The pairs have to be those of the request, limit
  // included: a search of size 50 for lens is {limit, 50}, {q, lens}.
  static std::string search_key(const BrowseQueryPairs& pairs, bool sandbox = false,
                                std::string_view marketplace = "EBAY_US") {
    return browse_search_cache_key(kBrowseSearchCacheLabel, marketplace, sandbox, pairs);
  }
  Result<EbayBrowseSearchOutcome> search(std::string_view text, std::uint64_t budget = 1, std::uint64_t size = 50) {
    return search_ebay_browse(connection(), EbayResultQuery{"manual", std::string(text), std::nullopt, std::nullopt},
                              budget, size);
  }
};

TEST_F(EbayBrowseClient, PagingFollowsSizeBudgetAndTotals) {
  struct Page {
    std::string text;
    std::uint64_t offset;
    FakeResponse answer;
  };
  struct Case {
    std::string name;
    EbayResultQuery query;
    std::uint64_t budget;
    std::uint64_t size;
    std::vector<Page> pages;
    std::vector<std::string> sent;  // the queries, in order
    std::vector<std::string> ids;
    // The total divided by the page size, rounded up: 120 results at 50 a page make 3. No value
    // means that no page gave a usable total, which differs from 0 for a search that found
    // nothing.
    std::optional<std::uint64_t> total_pages;
    // Counts pages that held entries, not requests: the emptied row sends two queries and counts
    // 1, the nothing-found row sends one and counts 0.
    std::uint64_t pages_fetched;
    // True when the budget stops the search short of the total, as with 2 of 3 pages. An empty
    // page ends the search and leaves it false, even at 1 of 4 pages.
    bool has_more;
  };
  const auto page = [](std::optional<std::int64_t> total, std::vector<Json> items) {
    return FakeEbayBrowse::search_page(total, items);
  };
  const auto q = [](std::string text) { return EbayResultQuery{"manual", std::move(text), std::nullopt, std::nullopt}; };
  // Four entries for a page of size 4, of which two are usable and new. The next request still
  // goes to offset 4, as offsets advance by the page size and not by the items kept.
  std::vector<Json> with_duplicate = summaries("dup", 0, 2);
  // Its id is already on the page, so it adds nothing: with dup-1 and dup-5 from the second page
  // the row ends at dup-0, dup-1, dup-5.
  with_duplicate.push_back(FakeEbayBrowse::item_summary("dup-0", "Again", 99));
  with_duplicate.push_back(Json{{"itemId", "unpriced"}});

  // Sizes are held to 1 to 50, and a budget of 0 counts as 1. Without a total the length of a page
  // decides: 50 of 50 goes on, 49 ends the search. In the grow row the totals 15, 45 and 12 at
  // size 10 make 2, 5 and 2 pages. The 5 is kept as the page count, yet has_more is false after a
  // last page with 2 entries and a total of 12.
  const std::vector<Case> cases = {
      {"size 0 asks for one", q(" zero "), 1, 0, {{"zero", 0, page(1, summaries("z", 0, 1))}},
       {"limit=1&q=zero"}, ids_named("z", 0, 1), 1, 1, false},
      {"size 80 asks for 50, budget 0 fetches one page", q("eighty"), 0, 80,
       {{"eighty", 0, page(500, summaries("e", 0, 50))}}, {"limit=50&q=eighty"}, ids_named("e", 0, 50), 10, 1, true},
      {"total 120, budget 5", q("t120"), 5, 50,
       {{"t120", 0, page(120, summaries("a", 0, 50))},
        {"t120", 50, page(120, summaries("a", 50, 50))},
        {"t120", 100, page(120, summaries("a", 100, 20))}},
       {"limit=50&q=t120", "limit=50&offset=50&q=t120", "limit=50&offset=100&q=t120"}, ids_named("a", 0, 120), 3, 3,
       false},
      {"total 120, budget 2", q("t120b"), 2, 50,
       {{"t120b", 0, page(120, summaries("b", 0, 50))}, {"t120b", 50, page(120, summaries("b", 50, 50))}},
       {"limit=50&q=t120b", "limit=50&offset=50&q=t120b"}, ids_named("b", 0, 100), 3, 2, true},
      {"no total: a full page goes on, a short one ends", q("nototal"), 5, 50,
       {{"nototal", 0, page(std::nullopt, summaries("n", 0, 50))},
        {"nototal", 50, page(std::nullopt, summaries("n", 50, 49))}},
       {"limit=50&q=nototal", "limit=50&offset=50&q=nototal"}, ids_named("n", 0, 99), std::nullopt, 2, false},
      {"a fractional or negative total counts as none", q("oddtotal"), 3, 2,
       {{"oddtotal", 0, FakeResponse{200, Json{{"total", 1.5}, {"itemSummaries", summaries("o", 0, 2)}}.dump()}},
        {"oddtotal", 2, FakeResponse{200, Json{{"total", -4}, {"itemSummaries", summaries("o", 2, 1)}}.dump()}}},
       {"limit=2&q=oddtotal", "limit=2&offset=2&q=oddtotal"}, ids_named("o", 0, 3), std::nullopt, 2, false},
      {"the largest page count of any page", q("grow"), 3, 10,
       {{"grow", 0, page(15, summaries("g", 0, 10))}, {"grow", 10, page(45, summaries("g", 10, 10))},
        {"grow", 20, page(12, summaries("g", 20, 2))}},
       {"limit=10&q=grow", "limit=10&offset=10&q=grow", "limit=10&offset=20&q=grow"}, ids_named("g", 0, 22), 5, 3,
       false},
      {"duplicates keep their first place; unparsed entries drop", q("dups"), 2, 4,
       {{"dups", 0, page(8, with_duplicate)}, {"dups", 4, page(8, {summaries("dup", 1, 1)[0], summaries("dup", 5, 1)[0]})}},
       {"limit=4&q=dups", "limit=4&offset=4&q=dups"}, {"dup-0", "dup-1", "dup-5"}, 2, 2, false},
      {"an empty later page ends the search", q("emptied"), 4, 50,
       {{"emptied", 0, page(200, summaries("m", 0, 50))}, {"emptied", 50, page(200, {})}},
       {"limit=50&q=emptied", "limit=50&offset=50&q=emptied"}, ids_named("m", 0, 50), 4, 1, false},
      {"nothing found", q("nothing"), 3, 50, {{"nothing", 0, page(0, {})}}, {"limit=50&q=nothing"}, {}, 0, 0, false},
      {"a GTIN typed with spaces is sent as q too", EbayResultQuery{"barcode", std::nullopt, "0 36000 29145 2", std::nullopt},
       1, 25, {{std::string(kUpc), 0, page(1, summaries("u", 0, 1))}},
       {"limit=25&gtin=036000291452&q=036000291452"}, ids_named("u", 0, 1), 1, 1, false},
      {"a GTIN with a wrong check digit is not sent",
       EbayResultQuery{"barcode", "lens cap", std::string(kBadUpc), std::nullopt}, 1, 25,
       {{"lens cap", 0, page(1, summaries("w", 0, 1))}}, {"limit=25&q=lens+cap"}, ids_named("w", 0, 1), 1, 1, false},
      {"text, GTIN and category in their order",
       EbayResultQuery{"discogs", " Kind of Blue ", std::string(kUpc), " 176985 "}, 1, 20,
       {{"Kind of Blue", 0, page(1, summaries("k", 0, 1))}},
       {"limit=20&q=Kind+of+Blue&gtin=036000291452&category_ids=176985"}, ids_named("k", 0, 1), 1, 1, false},
      {"a category alone is enough", EbayResultQuery{"title", "  ", std::nullopt, " 625 "}, 1, 10,
       {{"625", 0, page(3, summaries("c", 0, 3))}}, {"limit=10&category_ids=625"}, ids_named("c", 0, 3), 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with a fresh fake and request log. The cached pages are not cleared and the
    // clock stands still, so every row needs a query of its own: a repeated one would be answered
    // from the cache and send nothing.
    browse.reset();
    app.cloud().clear_requests();
    for (const auto& p : c.pages) browse.script_search(p.text, p.offset, p.answer);
    auto outcome = search_ebay_browse(connection(), c.query, c.budget, c.size);
    ASSERT_TRUE(outcome) << outcome.error();
    std::vector<std::string> sent;
    for (const auto& request : browse.search_requests()) sent.push_back(request.query);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(ids_of(outcome->items), c.ids);
    EXPECT_EQ(outcome->total_pages, c.total_pages);
    EXPECT_EQ(outcome->pages_fetched, c.pages_fetched);
    EXPECT_EQ(outcome->has_more, c.has_more);
  }
}

TEST_F(EbayBrowseClient, ASearchWithNothingToSearchBySendsNothing) {
  // Blank text, a wrong check digit, a GTIN of seven digits and absent fields each leave no
  // parameter to search by. A GTIN has 8, 12, 13 or 14 digits.
  const std::vector<EbayResultQuery> queries = {
      {"manual", " \t ", std::nullopt, std::nullopt},
      {"barcode", std::nullopt, std::string(kBadUpc), std::nullopt},
      {"barcode", "", "1234567", " "},
      {"title", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& query : queries) {
    auto outcome = search_ebay_browse(connection(), query, 3, 50);
    ASSERT_FALSE(outcome);
    // A skipped search is an error with a fixed message, not an empty outcome, so callers have to
    // tell it from a failed request.
    EXPECT_EQ(outcome.error().message, kBrowseSearchSkippedMessage);
  }
  EXPECT_EQ(browse.search_count(), 0u);
}

// A total of 100 at size 50 makes two pages, and the budget of 3 allows both. The 50 items of the
// first page are not returned: the caller gets the error, not a partial list.
TEST_F(EbayBrowseClient, AFailedLaterPageFailsTheWholeSearch) {
  browse.script_search("two pages", 0, FakeEbayBrowse::search_page(100, summaries("p", 0, 50)));
  browse.script_search("two pages", 50, FakeResponse{400, R"({"errors":"bad offset"})"});
  auto outcome = search("two pages", 3);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, R"(Browse API search failed (400 Bad Request): {"errors":"bad offset"})");
}

TEST_F(EbayBrowseClient, APageIsSentWithTheProxyHeadersAndKeptSixHours) {
  browse.script_search("lens", 0, FakeEbayBrowse::search_page(1, summaries("l", 0, 1)));
  auto first = search_ebay_browse(connection(true, "EBAY_GB"), EbayResultQuery{"manual", "lens", {}, {}}, 1, 50);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(browse.search_count(), 1u);
  const auto request = browse.search_requests()[0];
  EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_GB");
  EXPECT_EQ(request.header("X-EBAY-Sandbox"), "true");
  EXPECT_EQ(request.header("Authorization"), "Bearer browse-token");
  EXPECT_FALSE(request.header("X-Usage-Action"));
  const std::string key = search_key({{"limit", "50"}, {"q", "lens"}}, true, "EBAY_GB");
  EXPECT_EQ(as_json(cached(key)), as_json(FakeEbayBrowse::search_page(1, summaries("l", 0, 1)).body));
  // Production and the other marketplaces keep their own entries.
  EXPECT_FALSE(cached(search_key({{"limit", "50"}, {"q", "lens"}}, false, "EBAY_GB")));
  EXPECT_FALSE(cached(search_key({{"limit", "50"}, {"q", "lens"}}, true, "EBAY_US")));

  // The fake now answers differently from the cache, so the ids tell where a result came from: l-0
  // is the stored page, later-0 a new request.
  browse.script_search("lens", 0, FakeEbayBrowse::search_page(1, summaries("later", 0, 1)));
  clock.advance(6h - 1s);
  auto again = search_ebay_browse(connection(true, "EBAY_GB"), EbayResultQuery{"manual", "lens", {}, {}}, 1, 50);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(ids_of(again->items), ids_named("l", 0, 1));
  EXPECT_EQ(browse.search_count(), 1u);

  // 6h - 1s + 2s makes 6h + 1s since the page was stored, just past its lifetime, so the search
  // goes out again.
  clock.advance(2s);
  auto renewed = search_ebay_browse(connection(true, "EBAY_GB"), EbayResultQuery{"manual", "lens", {}, {}}, 1, 50);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(ids_of(renewed->items), ids_named("later", 0, 1));
  EXPECT_EQ(browse.search_count(), 2u);
}

TEST_F(EbayBrowseClient, AnOlderPageStandsInOnlyAfterA429OrA5xx) {
  browse.script_search("lens", 0, FakeEbayBrowse::search_page(1, summaries("l", 0, 1)));
  ASSERT_TRUE(search("lens"));
  clock.advance(7h);
  struct Case {
    int status;
    std::optional<std::string> message;  // none: the stored page answers
  };
  // The order matters: the 404 and 401 rows follow three stale answers and still reach the fake,
  // which shows that serving an old page does not renew its age. Both fail although the same page
  // is still stored.
  const std::vector<Case> cases = {
      {503, std::nullopt},
      {429, std::nullopt},
      {500, std::nullopt},
      {404, "Browse API search failed (404 Not Found): gone"},
      {401, "Browse API search failed (401 Unauthorized): gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    browse.script_search("lens", 0, FakeResponse{c.status, "gone"});
    auto outcome = search("lens");
    if (!c.message) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(ids_of(outcome->items), ids_named("l", 0, 1));
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, *c.message);
      // The error carries the HTTP status as its code, so a caller need not read it out of the
      // message.
      EXPECT_EQ(outcome.error().code, std::optional<int>(c.status));
    }
  }
  // No page was stored for this text, so nothing can stand in and the 503 comes through.
  browse.script_search("unknown", 0, FakeResponse{503, "busy"});
  auto unknown = search("unknown");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Browse API search failed (503 Service Unavailable): busy");
}

TEST_F(EbayBrowseClient, AReplyBodyInAMessageIsCut) {
  browse.script_search("long", 0, FakeResponse{400, std::string(5000, 'x')});
  auto outcome = search("long");
  ASSERT_FALSE(outcome);
  const std::string prefix = "Browse API search failed (400 Bad Request): ";
  EXPECT_EQ(outcome.error().message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(outcome.error().message, prefix + services::reply_text_for_message(std::string(5000, 'x')));
  // A bound of its own: the check above would also pass if the helper returned all 5000
  // characters.
  EXPECT_LT(outcome.error().message.size(), prefix.size() + 2100);
}

TEST_F(EbayBrowseClient, AnUnreadableCachedPageIsFetchedAgainAndOverwritten) {
  const std::string key = search_key({{"limit", "50"}, {"q", "lens"}});
  store(key, "{broken");
  // Fresh but unreadable: no stale fallback to it either.
  browse.script_search("lens", 0, FakeResponse{503, "busy"});
  auto refused = search("lens");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Browse API search failed (503 Service Unavailable): busy");
  // A failed request leaves the entry as it was, so the next search finds it unreadable again and
  // asks once more.
  EXPECT_EQ(cached(key), "{broken");

  browse.script_search("lens", 0, FakeEbayBrowse::search_page(1, summaries("l", 0, 1)));
  auto renewed = search("lens");
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(ids_of(renewed->items), ids_named("l", 0, 1));
  // One request for the 503 and one for this search. The clock has not moved, so it was the
  // unreadable text and not its age that caused them.
  EXPECT_EQ(browse.search_count(), 2u);
  EXPECT_EQ(as_json(cached(key)), as_json(FakeEbayBrowse::search_page(1, summaries("l", 0, 1)).body));

  // A 200 whose body is not JSON is an error and is not stored, as the next search would find an
  // unreadable entry.
  browse.script_search("not json", 0, FakeResponse{200, "<html>"});
  auto undecodable = search("not json");
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().message, services::kDecodeBodyError);
  EXPECT_FALSE(cached(search_key({{"limit", "50"}, {"q", "not json"}})));
}

TEST_F(EbayBrowseClient, AnItemIsAskedForWithItsProductDataAndCachedUnderItsTrimmedId) {
  browse.script_item("v1|123|0", FakeEbayBrowse::item_answer("v1|123|0", "Nikon F3", 199.5, "USD", {{"Brand", "Nikon"}}));
  auto item = fetch_ebay_browse_item(connection(false, "EBAY_DE"), "  v1|123|0 ");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->item_id, "v1|123|0");
  EXPECT_EQ(item->title, "Nikon F3");
  EXPECT_EQ(item->price, 199.5);
  EXPECT_EQ(item->item_specifics.at("Brand"), "Nikon");
  ASSERT_EQ(browse.item_count(), 1u);
  const auto request = browse.item_requests()[0];
  EXPECT_EQ(request.query, "fieldgroups=PRODUCT");
  EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_DE");
  EXPECT_EQ(request.header("X-EBAY-Sandbox"), "false");
  EXPECT_EQ(request.header("Authorization"), "Bearer browse-token");
  // The key function trims for itself, tab included, so a caller with an untrimmed id reaches the
  // same entry. Sandbox and production stay apart.
  EXPECT_EQ(browse_item_cache_key(false, "EBAY_DE", " v1|123|0\t"), browse_item_cache_key(false, "EBAY_DE", "v1|123|0"));
  EXPECT_NE(browse_item_cache_key(true, "EBAY_DE", "v1|123|0"), browse_item_cache_key(false, "EBAY_DE", "v1|123|0"));
  EXPECT_TRUE(cached(browse_item_cache_key(false, "EBAY_DE", "v1|123|0")));

  // request_ebay_browse_item gives the answer's JSON, where fetch_ebay_browse_item gives the
  // details read from it. Both use the same entry, so the count stays at 1.
  auto again = request_ebay_browse_item(connection(false, "EBAY_DE"), "v1|123|0");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["title"], "Nikon F3");
  EXPECT_EQ(browse.item_count(), 1u);
}

TEST_F(EbayBrowseClient, ItemFailuresAndTheStaleFallback) {
  browse.script_item("v1|5|0", FakeEbayBrowse::item_answer("v1|5|0", "Lens", 20));
  ASSERT_TRUE(request_ebay_browse_item(connection(), "v1|5|0"));
  clock.advance(7h);

  browse.script_item("v1|5|0", FakeResponse{502, "gateway"});
  auto stale = request_ebay_browse_item(connection(), "v1|5|0");
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ((*stale)["title"], "Lens");

  // A 404 is passed on although the item is still stored, so an item that is gone does not live on
  // from the cache.
  browse.script_item("v1|5|0", FakeEbayBrowse::item_not_found_answer());
  auto gone = request_ebay_browse_item(connection(), "v1|5|0");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "Browse API item failed (404 Not Found): " + FakeEbayBrowse::item_not_found_answer().body);
  // The predicate works on the message text, so the wording of the error and the predicate have to
  // change together.
  EXPECT_TRUE(is_browse_item_not_found_error(gone.error().message));

  browse.script_item("v1|6|0", FakeResponse{503, "busy"});
  auto unknown = request_ebay_browse_item(connection(), "v1|6|0");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Browse API item failed (503 Service Unavailable): busy");

  // A stored item that does not read is asked for again and replaced.
  const std::string key = browse_item_cache_key(false, "EBAY_US", "v1|7|0");
  store(key, "[unclosed");
  browse.script_item("v1|7|0", FakeResponse{500, "down"});
  auto refused = request_ebay_browse_item(connection(), "v1|7|0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Browse API item failed (500 Internal Server Error): down");
  browse.script_item("v1|7|0", FakeEbayBrowse::item_answer("v1|7|0", "Body cap", 5));
  auto renewed = request_ebay_browse_item(connection(), "v1|7|0");
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ((*renewed)["title"], "Body cap");
  EXPECT_EQ(as_json(cached(key)), as_json(FakeEbayBrowse::item_answer("v1|7|0", "Body cap", 5).dump()));
}

// The path in order: the number is asked for as an item and gives a 404, a search for it finds the
// entry whose id contains it, and that entry's full id is then requested as an item.
TEST_F(EbayBrowseClient, ALegacyNumberIsFoundBySearchAndFetchedUnderEbaysId) {
  constexpr std::string_view kLegacy = "123456789012";
  const std::string ebay_id = "v1|123456789012|0";
  browse.script_item(kLegacy, FakeEbayBrowse::item_not_found_answer());
  // The match stands second, so taking the first result would give the wrong item.
  browse.script_search(kLegacy, 0,
                       FakeEbayBrowse::search_page(2, {FakeEbayBrowse::item_summary("v1|1|0", "Unrelated", 1),
                                                       FakeEbayBrowse::item_summary(ebay_id, "Found", 42)}));
  browse.script_item(ebay_id, FakeEbayBrowse::item_answer(ebay_id, "Found", 42));

  auto item = fetch_ebay_browse_item(connection(), " 123456789012 ");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->item_id, ebay_id);
  EXPECT_EQ(item->title, "Found");
  ASSERT_EQ(browse.search_count(), 1u);
  EXPECT_EQ(browse.search_requests()[0].query, "limit=25&q=123456789012");
  EXPECT_EQ(browse.item_count(ebay_id), 1u);
  EXPECT_TRUE(cached(browse_item_cache_key(false, "EBAY_US", ebay_id)));
  // Nothing is kept under the number itself, so asking for it again starts with another item
  // request.
  EXPECT_FALSE(cached(browse_item_cache_key(false, "EBAY_US", kLegacy)));

  // A search that finds no item with the number gives the 404 back.
  browse.script_item("223456789012", FakeEbayBrowse::item_not_found_answer());
  // The one result holds another number. The search itself worked, so the error given back is the
  // earlier one, from the item request.
  browse.script_search("223456789012", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("v1|777|0", "Other", 3)}));
  auto missing = fetch_ebay_browse_item(connection(), "223456789012");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Browse API item failed (404 Not Found): " + FakeEbayBrowse::item_not_found_answer().body);
}

TEST_F(EbayBrowseClient, OnlyANotFoundLegacyNumberSearches) {
  // Five digits are too few, a letter rules the second out, and the third is already a full id.
  // The last is a number of the right form, but its 400 is not a not-found answer.
  const std::vector<std::pair<std::string, FakeResponse>> cases = {
      {"12345", FakeEbayBrowse::item_not_found_answer()},
      {"12345678a", FakeEbayBrowse::item_not_found_answer()},
      {"v1|123456789|0", FakeEbayBrowse::item_not_found_answer()},
      {"923456789012", FakeResponse{400, "bad request"}},
  };
  for (const auto& [id, answer] : cases) {
    SCOPED_TRACE(id);
    browse.script_item(id, answer);
    auto item = fetch_ebay_browse_item(connection(), id);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message, "Browse API item failed (" + std::string(answer.status == 404 ? "404 Not Found" : "400 Bad Request") +
                                        "): " + answer.body);
  }
  EXPECT_EQ(browse.search_count(), 0u);
}

TEST(EbayBrowseItemIds, MatchingIsExactOrByAContainedLegacyNumber) {
  struct Case {
    std::string candidate;
    Opt url;
    std::string wanted;
    bool matches;
  };
  // From six digits on, a wanted number matches if it occurs within the id or the link: 123456 is
  // found inside 9123456789. Shorter numbers, and ids with letters, have to equal the candidate
  // once both are trimmed. A blank wanted id matches nothing, not even a blank candidate.
  const std::vector<Case> cases = {
      {"v1|55|0", std::nullopt, " v1|55|0 ", true},
      {" 12345 ", std::nullopt, "12345", true},
      {"v1|123456|0", std::nullopt, " 123456 ", true},
      {"v1|9123456789|0", std::nullopt, "123456", true},
      {"v1|12345|0", std::nullopt, "12345", false},  // five digits must be equal
      {"v1|1|0", "https://www.ebay.com/itm/223456789012", "223456789012", true},
      {"v1|1|0", "https://www.ebay.com/itm/22345", "22345", false},
      {"v1|1|0", std::nullopt, "223456789012", false},
      {"v1|12345a|0", std::nullopt, "12345a", false},
      {"v1|abc123456|0", std::nullopt, "abc123456", false},
      {"", std::nullopt, "  ", false},
      {"v1|1|0", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browse_item_matches_id(c.candidate, c.url, c.wanted), c.matches)
        << c.candidate << " / " << c.url.value_or("-") << " / " << c.wanted;
  }

  std::vector<EbayBrowseItemDetails> items(3);
  items[0].item_id = "v1|1|0";
  items[1].item_id = "v1|2|0";
  items[1].item_url = "https://www.ebay.com/itm/323456789012";
  items[2].item_id = "v1|323456789012|0";
  // Items 1 and 2 both match, one by its link and one by its id. List order decides, not the kind
  // of match. The pointer goes into the given list, so it is valid as long as that list is.
  EXPECT_EQ(find_matching_browse_item(items, "323456789012"), &items[1]);
  EXPECT_EQ(find_matching_browse_item(items, " v1|1|0"), &items[0]);
  EXPECT_EQ(find_matching_browse_item(items, "v1|9|0"), nullptr);
  EXPECT_EQ(find_matching_browse_item({}, "v1|1|0"), nullptr);
}

TEST(EbayBrowseItemIds, NotFoundIsRecognisedInTheMessage) {
  // The message is searched as plain text in either case, not parsed: "errorId":11001 counts, and
  // the same with a space after the colon does not. A 404 counts when the item request gave it,
  // not when a search did, and a 404 in the body of a 500 does not count.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Browse API item failed (404 Not Found): {}", true},
      {"BROWSE API ITEM FAILED (404 NOT FOUND): x", true},
      {R"(Browse API item failed (400 Bad Request): {"errors":[{"errorId":11001}]})", true},
      {R"(Browse API item failed (400 Bad Request): {"errorId": 11001})", false},
      {"The item ID was not found.", true},
      {"Browse API search failed (404 Not Found): {}", false},
      {"Browse API item failed (500 Internal Server Error): 404", false},
      {"", false},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(is_browse_item_not_found_error(message), expected) << message;
}

}  // namespace browse_client_test_detail
}  // namespace kerbonix::ebay::api
