// The pieces of a results fetch: the batch of searches against the fake
// cloud's Browse routes (joined in query order, duplicates dropped, failures
// and empty searches noted), the fallbacks to all of eBay and to the item's
// details, the marketplace choice and the payload the searches give.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/proxy_context.hpp"
#include "ebay/results/results_fetch.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::results {
namespace results_fetch_test_detail {

using kerbonix::testing::FakeEbayBrowse;
using kerbonix::testing::FakeResponse;

// Calls the steps of a fetch directly, without the command or a listing. The batch tests send
// queries through the fake cloud: collect_browse_search_outcomes runs them once,
// run_ebay_result_searches adds the repeat without a category, and run_item_details_fallback may
// then extend the outcome it is given. That outcome and a context with paging, currency and
// category are what build_ebay_results_payload turns into a payload. The marketplace and payload
// tests pass plain values and need no app.
api::EbayResultQuery query(std::string source, std::optional<std::string> text, std::optional<std::string> gtin = {},
                           std::optional<std::string> category = {}) {
  return {std::move(source), std::move(text), std::move(gtin), std::move(category)};
}

// Keeps the order of the items, so one comparison checks both the join order and the dropped
// repeats.
std::vector<std::string> item_ids(const std::vector<api::EbayResultItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.item_id);
  return ids;
}

// The body comes back at the end of the error text, so "gone" reads as "Browse API search failed
// (400 Bad Request): gone". Different bodies let a test tell which query failed.
FakeResponse failure(std::string body) { return FakeResponse{400, std::move(body)}; }

// Members are built in the order they are declared and destroyed in reverse, so app must stay
// first: browse takes its cloud, and setup uses its database.
class EbayResultsSearchBatch : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;
  FakeEbayBrowse browse{app.cloud()};
  // setup hands out the bare pointer, so the fixture keeps the handle for as long as a batch may
  // use it.
  services::HttpClientHandle client = services::shared_http_client();

  // Gives one page of 25 per query unless told otherwise. The result points into the fixture's
  // pool and client, so it must not outlive the test. If the proxy context cannot be loaded, the
  // test is marked as failed and goes on with an empty one.
  EbayResultSearchSetup setup(std::uint64_t page_count = 1, std::uint64_t page_size = 25) {
    db::Pool& pool = *app.state().db;
    auto context = api::load_ebay_proxy_context(pool);
    EXPECT_TRUE(context) << context.error();
    return {api::BrowseConnection{&pool, client.get(), context ? *context : api::EbayProxyContext{}, "EBAY_US"},
            page_count, page_size};
  }
};

// Four queries cover the outcomes of a search: new items, partly repeated items, nothing found,
// and failure.
TEST_F(EbayResultsSearchBatch, JoinsInQueryOrderDroppingRepeatedItemsAndNotingEachQuery) {
  browse.script_search("036000291452", 0,
                       FakeEbayBrowse::search_page(2, {FakeEbayBrowse::item_summary("a", "Vase A", 10),
                                                       FakeEbayBrowse::item_summary("b", "Vase B", 20)}));
  // The second query answers later than the third: the join keeps query order.
  browse.script_search("blue vase", 0,
                       {{FakeEbayBrowse::search_page(3, {FakeEbayBrowse::item_summary("b", "Vase B again", 21),
                                                         FakeEbayBrowse::item_summary("c", "Vase C", 30)}),
                         std::chrono::milliseconds(200)}});
  browse.script_search("glass vase", 0, FakeEbayBrowse::search_page(0, {}));
  browse.script_search("vase lamp", 0, failure("first broken"));
  // The source of a query is also the word its notes begin with, as in "No results for title
  // search."
  const std::vector<api::EbayResultQuery> queries = {
      query("barcode", std::nullopt, "036000291452"), query("discogs", "blue vase"), query("title", "glass vase"),
      query("manual", "vase lamp")};

  // Called directly, so neither of the two fallbacks can add searches or notes.
  const EbayResultSearchOutcome outcome = collect_browse_search_outcomes(setup(), queries);

  EXPECT_EQ(item_ids(outcome.items), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(outcome.items[1].title, "Vase B");  // the first query's copy stays
  // Only the empty and the failed query leave a note; the two that found items are silent.
  EXPECT_EQ(outcome.notes, (std::vector<std::string>{
                               "No results for title search.",
                               "manual search failed: Browse API search failed (400 Bad Request): first broken"}));
  EXPECT_EQ(outcome.first_error, "Browse API search failed (400 Bad Request): first broken");
  // A search that finds nothing still counts as answered, so only the failed one of the four is
  // missing.
  EXPECT_EQ(outcome.successful_queries, 3u);
  EXPECT_EQ(outcome.queries, queries);
  EXPECT_FALSE(outcome.fallback_to_all_ebay);
  EXPECT_EQ(outcome.pages_fetched, 1u);
  EXPECT_EQ(outcome.total_pages, 1u);  // totals of 2 and 3 items at 25 a page
  // Four queries give exactly four requests, so the one refused with 400 was not tried again.
  EXPECT_EQ(browse.search_count(), 4u);
}

// Both failures get a note, but first_error keeps the one that is first in query order.
TEST_F(EbayResultsSearchBatch, OnlyTheFirstFailureIsTheFirstError) {
  browse.script_search("one", 0, failure("one broken"));
  browse.script_search("two", 0, failure("two broken"));
  const EbayResultSearchOutcome outcome =
      collect_browse_search_outcomes(setup(), {query("manual", "one"), query("title", "two")});
  EXPECT_TRUE(outcome.items.empty());
  // Zero answered queries together with a first_error mark a batch that failed altogether, as
  // opposed to one that found nothing.
  EXPECT_EQ(outcome.successful_queries, 0u);
  EXPECT_EQ(outcome.first_error, "Browse API search failed (400 Bad Request): one broken");
  ASSERT_EQ(outcome.notes.size(), 2u);
  EXPECT_EQ(outcome.notes[1], "title search failed: Browse API search failed (400 Bad Request): two broken");
}

TEST_F(EbayResultsSearchBatch, PagingTakesTheLargestOfAnyQueryAndHasMoreFromAny) {
  // 120 items at 10 a page: 12 pages, two fetched within the budget.
  std::vector<Json> page;
  // Ten ids, p0 to p9, fill one page exactly.
  for (int i = 0; i < 10; ++i) page.push_back(FakeEbayBrowse::item_summary("p" + std::to_string(i), "Item", 5 + i));
  browse.script_search("deep", 0, FakeEbayBrowse::search_page(120, page));
  // The second page starts at offset 10 and repeats the same ten ids, so it counts as a fetched
  // page but adds no items.
  browse.script_search("deep", 10, FakeEbayBrowse::search_page(120, page));
  browse.script_search("shallow", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("s", "S", 1)}));
  const EbayResultSearchOutcome outcome =
      collect_browse_search_outcomes(setup(2, 10), {query("title", "shallow"), query("manual", "deep")});
  EXPECT_EQ(outcome.pages_fetched, 2u);
  EXPECT_EQ(outcome.total_pages, 12u);
  // One query with more to offer is enough, although the shallow one is exhausted.
  EXPECT_TRUE(outcome.has_more);
  // Ten distinct items from the deep query and one from the shallow make 11, though 21 came back.
  EXPECT_EQ(outcome.items.size(), 11u);
}

// The repeat replaces the queries of the first attempt, while the first attempt's note is kept
// ahead of the fallback note.
TEST_F(EbayResultsSearchBatch, AnEmptyCategorySearchIsRepeatedOverAllOfEbay) {
  // The category search finds nothing; the same text without category does.
  browse.script_search("blue vase", 0,
                       {{FakeEbayBrowse::search_page(0, {}), {}},
                        {FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("x", "Vase X", 12)}), {}}});
  const EbayResultSearchOutcome outcome =
      run_ebay_result_searches(setup(), {query("title", "blue vase", std::nullopt, "1234")});

  EXPECT_TRUE(outcome.fallback_to_all_ebay);
  EXPECT_EQ(item_ids(outcome.items), std::vector<std::string>{"x"});
  EXPECT_EQ(outcome.notes, (std::vector<std::string>{"No results for title search.",
                                                     std::string(kAllEbayFallbackNote)}));
  // One entry, not two: the query with category 1234 has given way to the same text without it.
  EXPECT_EQ(outcome.queries, std::vector<api::EbayResultQuery>{query("title", "blue vase")});
  const auto requests = browse.search_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].param("category_ids"), "1234");
  // The parameter is left out of the repeat altogether, not sent empty.
  EXPECT_EQ(requests[1].param("category_ids"), std::nullopt);
}

// A repeat is tried in both cases, but it changes the outcome only if it gets an answer. An empty
// answer is enough; a failure leaves the category search's outcome as it was.
TEST_F(EbayResultsSearchBatch, TheRepeatOverAllOfEbayStandsOnlyWhenOneOfItsSearchesAnswered) {
  struct Case {
    std::string text;
    std::vector<kerbonix::testing::ScriptedAnswer> answers;  // the category search, then the repeat
    bool repeated;
  };
  // The second case scripts a single answer, and the repeat finds nothing there either.
  const Case cases[] = {
      {"the repeat fails", {{FakeEbayBrowse::search_page(0, {}), {}}, {failure("gone"), {}}}, false},
      {"the repeat finds nothing", {{FakeEbayBrowse::search_page(0, {}), {}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    browse.script_search(c.text, 0, c.answers);
    // Requests add up across the cases, so each one measures from here.
    const std::size_t searched = browse.search_count();
    const EbayResultSearchOutcome outcome = run_ebay_result_searches(setup(), {query("title", c.text, std::nullopt, "77")});
    EXPECT_EQ(outcome.fallback_to_all_ebay, c.repeated);
    // When the repeat fails, the query keeps its category 77, so the outcome still tells which
    // search it stands for.
    EXPECT_EQ(outcome.queries.at(0).category_id, c.repeated ? std::nullopt : std::optional<std::string>("77"));
    const bool noted = std::ranges::find(outcome.notes, std::string(kAllEbayFallbackNote)) != outcome.notes.end();
    EXPECT_EQ(noted, c.repeated);
    // Two requests in either case: the failed repeat was sent too, even though nothing in its
    // outcome shows it.
    EXPECT_EQ(browse.search_count() - searched, 2u);
  }
}

// There is nothing to widen when the search already covered all of eBay, and repeating it would
// only spend a request.
TEST_F(EbayResultsSearchBatch, NoRepeatWhenTheFirstCategoryIsBlankOrNoQueryHasOne) {
  struct Case {
    std::string text;
    std::optional<std::string> category;
  };
  // A category of one blank is treated like none at all.
  const Case cases[] = {{"blank category", " "}, {"no category", std::nullopt}};
  for (const Case& c : cases) {
    const std::size_t searched = browse.search_count();
    const EbayResultSearchOutcome outcome =
        run_ebay_result_searches(setup(), {query("title", c.text, std::nullopt, c.category)});
    EXPECT_FALSE(outcome.fallback_to_all_ebay) << c.text;
    // A count of 2 would mean that the repeat had run.
    EXPECT_EQ(browse.search_count() - searched, 1u) << c.text;
  }
}

// Runs the two steps in the order they depend on: the fallback reads the outcome of the barcode
// search and adds to it in place.
TEST_F(EbayResultsSearchBatch, BarcodesThatFindNothingFallBackToTheItemDetails) {
  browse.script_search("036000291452", 0, FakeEbayBrowse::search_page(0, {}));
  browse.script_search("Blue Vase", 0, FakeEbayBrowse::search_page(0, {}));
  // One setup serves both calls, so the fallback searches with the same connection, marketplace
  // and page limits.
  const EbayResultSearchSetup batch = setup();
  EbayResultSearchOutcome outcome = run_ebay_result_searches(batch, {query("barcode", std::nullopt, "036000291452")});
  run_item_details_fallback(batch, "  Blue   Vase ", std::nullopt, outcome);

  // The note follows the barcode notes even when the details search finds nothing too.
  EXPECT_EQ(outcome.notes,
            (std::vector<std::string>{"No results for barcode search.", std::string(kItemDetailsFallbackNote),
                                      "No results for item_details search."}));
  // The details query joins the barcode query here, unlike the repeat over all of eBay, which
  // replaces the queries.
  EXPECT_EQ(outcome.queries, (std::vector<api::EbayResultQuery>{query("barcode", std::nullopt, "036000291452"),
                                                                query("item_details", "Blue Vase")}));
  // The blanks are trimmed and collapsed in the request itself, not only in the recorded query.
  EXPECT_EQ(browse.search_requests().back().param("q"), "Blue Vase");
}

// Four conditions must hold together: the queries are barcodes only, at least one was answered, no
// items came back, and the fallback text is not blank. Every case after the first breaks one of
// them.
TEST_F(EbayResultsSearchBatch, TheItemDetailsFallbackRunsOnlyForBarcodesThatAnsweredEmpty) {
  browse.script_search("036000291452", 0, FakeEbayBrowse::search_page(0, {}));
  browse.script_search("4006381333931", 0, failure("down"));
  browse.script_search("Blue Vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("d", "D", 9)}));
  struct Case {
    const char* name;
    std::vector<api::EbayResultQuery> queries;
    std::optional<std::string> fallback;
    bool runs;
  };
  // A failed barcode does not count as finding nothing, so 4006381333931 brings no details search.
  // A title query beside the barcode rules it out too, as the listing's own text has then been
  // tried.
  const Case cases[] = {
      {"barcode found nothing", {query("barcode", std::nullopt, "036000291452")}, "Blue Vase", true},
      {"barcode failed", {query("barcode", std::nullopt, "4006381333931")}, "Blue Vase", false},
      {"blank fallback", {query("barcode", std::nullopt, "036000291452")}, "   ", false},
      {"no fallback", {query("barcode", std::nullopt, "036000291452")}, std::nullopt, false},
      {"a text query too",
       {query("barcode", std::nullopt, "036000291452"), query("title", "nothing here")},
       "Blue Vase",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EbayResultSearchSetup batch = setup();
    EbayResultSearchOutcome outcome = run_ebay_result_searches(batch, c.queries);
    // The fallback changes the outcome in place, so a copy is kept to show that a case that must
    // not run leaves it alone.
    const EbayResultSearchOutcome before = outcome;
    run_item_details_fallback(batch, c.fallback, "55", outcome);
    if (!c.runs) {
      EXPECT_EQ(outcome.queries, before.queries);
      EXPECT_EQ(outcome.notes, before.notes);
      continue;
    }
    EXPECT_EQ(item_ids(outcome.items), std::vector<std::string>{"d"});
    // The barcode search was answered as well, yet the count is 1: it is not the sum over both
    // rounds.
    EXPECT_EQ(outcome.successful_queries, 1u);
    // The category given to the fallback goes into its query; the barcode query had none.
    EXPECT_EQ(outcome.queries.back(), query("item_details", "Blue Vase", std::nullopt, "55"));
  }
}

// A lookup setting that is not blank wins. Without one, a listing with an item id uses its own
// marketplace before the configured default, and a listing without an item id uses the configured
// default before its own. EBAY_US is the last resort in both orders.
TEST(EbayResultsMarketplaceChoice, LookupSettingThenListingOrDefaultByWhetherTheListingIsOnEbay) {
  struct Case {
    std::optional<std::string> lookup;
    std::optional<std::string> configured;
    std::optional<std::string> listed;
    std::optional<std::string> item_id;
    std::string expected;
  };
  // Blank values count as absent throughout. The listing's value is trimmed and upper-cased, so "
  // ebay_gb " gives EBAY_GB, while the lookup value is only trimmed. In the rows with EBAY_AU and
  // EBAY_GB, the item id alone decides between the two.
  const Case cases[] = {
      {"EBAY_DE", "EBAY_US", "EBAY_GB", "123", "EBAY_DE"},
      {" ebay_de ", std::nullopt, std::nullopt, std::nullopt, "ebay_de"},  // kept as stored, trimmed
      {"  ", std::nullopt, " ebay_gb ", "123", "EBAY_GB"},                 // a blank lookup is none
      {std::nullopt, "EBAY_US", " ebay_gb ", "123", "EBAY_GB"},
      {std::nullopt, "EBAY_AU", "", "123", "EBAY_AU"},
      {std::nullopt, "EBAY_AU", "EBAY_GB", std::nullopt, "EBAY_AU"},
      {std::nullopt, "EBAY_AU", "EBAY_GB", "  ", "EBAY_AU"},  // a blank item id is not on eBay
      {std::nullopt, std::nullopt, "ebay_gb", std::nullopt, "EBAY_GB"},
      {std::nullopt, " ", "", std::nullopt, "EBAY_US"},
      {std::nullopt, std::nullopt, std::nullopt, "123", "EBAY_US"},
  };
  for (const Case& c : cases) {
    // The inputs are printed on failure with a dash for an absent one, because the rows have no
    // names.
    EXPECT_EQ(choose_ebay_results_marketplace(c.lookup, c.configured, c.listed, c.item_id), c.expected)
        << c.lookup.value_or("-") << " " << c.configured.value_or("-") << " " << c.listed.value_or("-") << " "
        << c.item_id.value_or("-");
  }
}

// Sets just what the payload tests look at. An empty currency stands for an item that came without
// one.
api::EbayResultItem priced_item(std::string id, double price, std::string currency = "USD") {
  api::EbayResultItem item;
  item.item_id = std::move(id);
  item.title = "Item";
  item.price = price;
  item.currency = std::move(currency);
  return item;
}

// The listing currency is USD to match the items' default, and the category flag is true so that
// tests can see whether a builder keeps or clears it.
EbayResultsPayloadContext payload_context(std::uint64_t page_count = 1) {
  EbayResultsPayloadContext context;
  context.page_count = page_count;
  context.page_size = 25;
  context.marketplace_id = "EBAY_GB";
  context.listing_currency = "USD";
  context.search_category = api::EbayResultsSearchCategory{"1234", "Vases", true};
  context.updated_at = "2026-12-19T12:00:00.000+00:00";
  return context;
}

// The number of pages fetched becomes the current page, never below 1. More pages are promised
// only if the searches say so, the tenth page is not reached, and a known total lies beyond the
// current page.
TEST(EbayResultsPayloadBuild, PagingIsCappedAtTenPagesAndTheReportedTotal) {
  struct Case {
    std::uint64_t pages_fetched;
    std::optional<std::uint64_t> total_pages;
    bool searches_have_more;
    std::int64_t current_page;
    bool has_more;
  };
  // Page 2 of 5 has more and page 2 of 2 has not, although the searches claimed it. Page 10 of 40
  // stops at the cap. With no total, the word of the searches decides, and 3 of 9 has no more
  // because the searches said so.
  const Case cases[] = {
      {0, std::nullopt, false, 1, false}, {2, 5, true, 2, true},     {2, 2, true, 2, false},
      {10, 40, true, 10, false},          {3, std::nullopt, true, 3, true}, {3, 9, false, 3, false},
  };
  for (const Case& c : cases) {
    EbayResultSearchOutcome outcome;
    outcome.items = {priced_item("a", 5)};
    outcome.pages_fetched = c.pages_fetched;
    outcome.total_pages = c.total_pages;
    outcome.has_more = c.searches_have_more;
    // The context allows one page here, yet the current page goes up to 10, so it follows the
    // pages fetched and not the budget.
    const api::EbayResultsPayload payload = build_ebay_results_payload(outcome, payload_context());
    EXPECT_EQ(payload.current_page, c.current_page) << c.pages_fetched;
    EXPECT_EQ(payload.has_more, c.has_more) << c.pages_fetched << " of " << c.total_pages.value_or(0);
    // The total is passed on uncapped, so 40 stays 40 even though paging ends at 10, and an
    // unknown total stays absent.
    EXPECT_EQ(payload.total_pages,
              c.total_pages ? std::optional<std::int64_t>(static_cast<std::int64_t>(*c.total_pages)) : std::nullopt);
  }
}

// Notes have a fixed order: those of the searches, then the page budget, then the mixed
// currencies.
TEST(EbayResultsPayloadBuild, NotesTellThePageBudgetAndMixedCurrencies) {
  struct Case {
    std::vector<api::EbayResultItem> items;
    std::uint64_t page_count;
    std::vector<std::string> added;
  };
  const std::string mixed(kMultipleCurrenciesNote);
  // A budget of 1 is the normal case and gets no note, while 3 and 10 do. USD beside EUR is mixed,
  // and so is USD beside an empty currency. No items means no currencies, so nothing is added.
  const Case cases[] = {
      {{priced_item("a", 5), priced_item("b", 6)}, 1, {}},
      {{priced_item("a", 5), priced_item("b", 6, "EUR")}, 1, {mixed}},
      {{priced_item("a", 5), priced_item("b", 6, "")}, 1, {mixed}},  // no currency is a currency of its own
      {{priced_item("a", 5)}, 3, {"eBay pages per query: 3"}},
      {{priced_item("a", 5, "EUR"), priced_item("b", 6)}, 10, {"eBay pages per query: 10", mixed}},
      {{}, 1, {}},
  };
  for (const Case& c : cases) {
    EbayResultSearchOutcome outcome;
    outcome.items = c.items;
    outcome.notes = {"No results for title search."};
    std::vector<std::string> expected = {"No results for title search."};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    const api::EbayResultsPayload payload = build_ebay_results_payload(outcome, payload_context(c.page_count));
    EXPECT_EQ(payload.notes, expected) << c.items.size() << " items, " << c.page_count << " pages";
    // The status follows the items alone; a note about an empty search does not make a payload
    // with items "empty".
    EXPECT_EQ(payload.status, c.items.empty() ? "empty" : "ok");
  }
}

// The item at 999 EUR is left out of the statistics because the listing is in USD, which leaves 10
// and 30 with a mean of 20. Counting it would give 1039 / 3, about 346.
TEST(EbayResultsPayloadBuild, StatisticsFavourTheListingCurrencyAndTheMatchIsLeftToTheCommit) {
  EbayResultSearchOutcome outcome;
  outcome.items = {priced_item("a", 10), priced_item("b", 999, "EUR"), priced_item("c", 30)};
  outcome.queries = {query("title", "vase")};
  outcome.pages_fetched = 1;
  const api::EbayResultsPayload payload = build_ebay_results_payload(outcome, payload_context());
  EXPECT_EQ(payload.stats.item_price.count, 2);
  EXPECT_EQ(payload.stats.item_price.mean, 20.0);
  EXPECT_EQ(payload.currency, "USD");
  ASSERT_EQ(payload.strategies.size(), 4u);
  EXPECT_EQ(payload.strategies[0].key, "median");
  // The item in the other currency is still listed; only the pricing passes it over.
  EXPECT_EQ(payload.items.size(), 3u);
  EXPECT_EQ(payload.queries, outcome.queries);
  EXPECT_EQ(payload.marketplace_id, "EBAY_GB");
  EXPECT_EQ(payload.page_size, 25);
  // The category goes through as the context gives it, flag included, though the outcome's own
  // fallback flag was never set here.
  EXPECT_EQ(payload.search_category, (api::EbayResultsSearchCategory{"1234", "Vases", true}));
  EXPECT_EQ(payload.updated_at, "2026-12-19T12:00:00.000+00:00");
  // The builder does not know the stored row, so these stay unset; a preserved match has to be
  // read when the payload is stored.
  EXPECT_FALSE(payload.match_info || payload.details || payload.fields);
}

// Built from the context alone. A budget of 4 pages would normally add a note, but no query was
// run, so the missing terms are the only thing noted.
TEST(EbayResultsPayloadBuild, NothingToSearchForGivesTheEmptyPayload) {
  const api::EbayResultsPayload payload = build_no_search_terms_payload(payload_context(4));
  EXPECT_EQ(payload.status, "empty");
  EXPECT_EQ(payload.notes, std::vector<std::string>{std::string(kNoSearchTermsNote)});
  EXPECT_TRUE(payload.queries.empty() && payload.items.empty());
  EXPECT_EQ(payload.stats, api::EbayResultStatsBundle{});
  // The strategies are listed without prices, so a reader finds the usual entries and not an empty
  // list.
  EXPECT_EQ(payload.strategies, api::unpriced_ebay_pricing_strategies());
  // The context names USD, but with no prices there is no currency to report.
  EXPECT_EQ(payload.currency, std::nullopt);
  EXPECT_EQ(payload.marketplace_id, "EBAY_GB");
  EXPECT_EQ(payload.current_page, 1);
  EXPECT_EQ(payload.page_size, 25);
  // The total is a known 0, not absent as it is when searches ran without giving one.
  EXPECT_EQ(payload.total_pages, 0);
  EXPECT_FALSE(payload.has_more);
  // The context's flag was true and comes out false: no search ran, so none can have been widened
  // to all of eBay.
  EXPECT_EQ(payload.search_category, (api::EbayResultsSearchCategory{"1234", "Vases", false}));
}

}  // namespace results_fetch_test_detail
}  // namespace kerbonix::ebay::results
