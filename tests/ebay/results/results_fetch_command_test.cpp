// get_ebay_results as the front end calls it, against the fake cloud's Browse
// routes: the queries a listing gives, the statistics and strategies, the
// payload stored equal to the answered projection, the Browse cache on a
// repeat, the fallbacks, failures that store nothing, paging from arguments
// and the setting, the marketplace, the stored match kept or dropped, and a
// fetch that a later one took over.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/ebay_results_records.hpp"
#include "ebay/api/ebay_results_stats.hpp"
#include "ebay/results/results_fetch.hpp"
#include "records/encode.hpp"
#include "ebay/results/results_store.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/ebay_match_fixture.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {
namespace results_fetch_command_test_detail {

using kerbonix::testing::FakeEbayBrowse;
using kerbonix::testing::FakeResponse;

// Drives the command through the app's invoke entry and checks three places against each other:
// the JSON answer, the column text in the listings row, and the requests the fake cloud recorded.
// Each test first shapes the listing row with SQL and scripts the fake's answers by search text
// and offset, then fetches. One app, one listing and one Browse cache serve all the steps of a
// test, so a step that must reach the network uses a text not searched before. The tests at the
// end hold searches inside the fake and run the fetch on a second thread, and the order of hold,
// launch, wait, write, release is what makes their races repeatable.
constexpr std::string_view kUpc = "036000291452";

// Wraps text as an SQL string literal by doubling single quotes, so it's becomes 'it''s'. Without
// that, an apostrophe inside a payload would end the literal early and break the UPDATE.
std::string sql_text(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    // The quote itself was appended just above, so this adds the second one of the pair.
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Answers come back with their members in ascending order; the stored text
// keeps the payload's own order.
Json sorted(const Json& value) { return records::normalized_json(value); }

// Keeps the order of the array, so comparisons check order as well as membership. It serves
// details as well as items, since both carry item_id, and at() throws when an entry lacks it.
std::vector<std::string> ids_of(const Json& items) {
  std::vector<std::string> ids;
  for (const Json& item : items) ids.push_back(item.at("item_id").get<std::string>());
  return ids;
}

// GoogleTest builds a new fixture object for each test, so scripts, counts and held searches in
// browse start afresh.
class EbayResultsFetchCommand : public kerbonix::testing::NewListingTest {
 protected:
  // The base class is constructed before this member, so app_ already exists when its cloud is
  // handed over.
  FakeEbayBrowse browse{app_.cloud()};

  // The assignments go into the SET clause as they are. A caller quotes its own values, and passes
  // longer text such as a serialized payload through sql_text.
  void set_listing(const std::string& assignments) {
    exec("UPDATE listings SET " + assignments + " WHERE id = " + sql_text(id_));
  }
  // Takes the arguments by value, so adding listingId leaves the caller's object alone. It
  // overwrites any listingId given, which is why the tests for a missing or unknown id call invoke
  // directly.
  Result<Json> fetch(Json args = Json::object()) {
    args["listingId"] = id_;
    return app_.invoke("get_ebay_results", args);
  }
  // For fetches that must succeed. It uses EXPECT because the ASSERT macros need a function
  // returning void. After a failure it returns an empty object, so a caller's next at() throws and
  // ends the test.
  Json fetch_applied(Json args = Json::object()) {
    auto answer = fetch(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return Json::object();
    EXPECT_EQ(answer->at("status"), "applied");
    return *answer;
  }
  // column() shows SQL NULL as the text <null>, which is not JSON, so it is turned into a JSON
  // null before parsing.
  Json stored() {
    const std::string text = column("ebay_results_json");
    return text == "<null>" ? Json(nullptr) : Json::parse(text);
  }
};

// Runs the whole path with two sources. The title is stored with blanks around it, and the script
// below answers only to the trimmed text.
TEST_F(EbayResultsFetchCommand, BarcodeAndTitleAreSearchedPricedAndStoredAsAnswered) {
  set_listing("item_specifics_json = '{\"UPC\":\"036000291452\"}', title = '  Blue glass vase ', ebay_currency = 'USD'");
  browse.script_search(kUpc, 0,
                       FakeEbayBrowse::search_page(2, {FakeEbayBrowse::item_summary("a", "Vase A", 10),
                                                       FakeEbayBrowse::item_summary("b", "Vase B", 20)}));
  browse.script_search("Blue glass vase", 0,
                       FakeEbayBrowse::search_page(2, {FakeEbayBrowse::item_summary("b", "Vase B", 20),
                                                       FakeEbayBrowse::item_summary("c", "Vase C", 60)}));

  const Json answer = fetch_applied();
  const Json& projection = answer.at("projection");
  // Members that do not apply are present as null rather than left out, and this comparison would
  // fail on a missing one.
  EXPECT_EQ(sorted(projection.at("queries")),
            sorted(Json::parse(R"([{"source":"barcode","query":null,"gtin":"036000291452","category_id":null},)"
                        R"({"source":"title","query":"Blue glass vase","gtin":null,"category_id":null}])")));
  // Item b is on both pages but is listed once, at the place where the barcode search put it.
  EXPECT_EQ(ids_of(projection.at("items")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(projection.at("status"), "ok");
  EXPECT_EQ(projection.at("notes"), Json::array());
  const Json& stats = projection.at("stats").at("item_price");
  // The three distinct prices are 10, 20 and 60, so the median is 20 and the mean is 90 / 3 = 30.
  // Counting b twice would give a mean of 27.5.
  EXPECT_EQ(stats.at("count"), 3);
  EXPECT_EQ(stats.at("median"), 20.0);
  EXPECT_EQ(stats.at("mean"), 30.0);
  std::vector<std::pair<std::string, double>> strategies;
  for (const Json& s : projection.at("strategies")) strategies.emplace_back(s.at("key"), s.at("price"));
  // The trimmed mean equals the plain mean, so with three prices nothing is cut; dropping one at
  // each end would leave 20. p60 is 20, a price from the list, where interpolating towards 60
  // would give more.
  EXPECT_EQ(strategies, (std::vector<std::pair<std::string, double>>{
                            {"median", 20.0}, {"trimmed_mean_20", 30.0}, {"mean", 30.0}, {"p60", 20.0}}));
  EXPECT_EQ(projection.at("currency"), "USD");
  EXPECT_EQ(projection.at("marketplace_id"), "EBAY_US");
  EXPECT_FALSE(projection.contains("match_info"));
  const std::string updated_at = projection.at("updated_at");
  EXPECT_TRUE(updated_at.ends_with("+00:00")) << updated_at;

  // The column must hold the same payload as the answer, so that a later read of the listing shows
  // what the caller was shown.
  EXPECT_EQ(sorted(stored()), sorted(projection));
  EXPECT_EQ(column("ebay_results_updated_at"), updated_at);
  EXPECT_GT(answer.at("projection_revision").get<std::int64_t>(), 0);
  // The event is waited for, so the test does not depend on it arriving before invoke returns.
  EXPECT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto searches = browse.search_requests();
  // Two queries at the default of one page each make two requests.
  ASSERT_EQ(searches.size(), 2u);
  for (const auto& request : searches) EXPECT_EQ(request.header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");

  // The same call again is answered from the Browse cache and stored anew.
  const Json again = fetch_applied();
  EXPECT_EQ(browse.search_count(), 2u);
  EXPECT_EQ(again.at("projection").at("items"), projection.at("items"));
  // Equal items still raise the revision, so a reader can tell the second write from the first.
  EXPECT_GT(again.at("projection_revision").get<std::int64_t>(), answer.at("projection_revision").get<std::int64_t>());
  EXPECT_EQ(sorted(stored()), sorted(again.at("projection")));
}

// The category argument is trimmed and compared with the listing's trimmed category: "1234 " and "
// 1234 " both become 1234, so the name Vases applies.
TEST_F(EbayResultsFetchCommand, AnEmptyCategorySearchIsRepeatedOverAllOfEbayWithTheListingsCategoryName) {
  set_listing("title = 'Blue glass vase', category_id = ' 1234 ', category_name = ' Vases '");
  // Both searches use the same text, so the answers are handed out in order: the empty page to the
  // category search, the page with x to the repeat.
  browse.script_search("Blue glass vase", 0,
                       {{FakeEbayBrowse::search_page(0, {}), {}},
                        {FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("x", "Vase X", 12)}), {}}});

  const Json projection = fetch_applied(Json{{"categoryId", "1234 "}}).at("projection");
  EXPECT_EQ(projection.at("notes"), Json::array({"No results for title search.", std::string(kAllEbayFallbackNote)}));
  EXPECT_EQ(projection.at("search_category"),
            (Json{{"category_id", "1234"}, {"category_name", "Vases"}, {"fallback_to_all_ebay", true}}));
  // The payload lists the query that was repeated, and that one has no category any more.
  EXPECT_EQ(projection.at("queries").at(0).at("category_id"), nullptr);
  EXPECT_EQ(ids_of(projection.at("items")), std::vector<std::string>{"x"});

  // Another category carries no name.
  const Json other = fetch_applied(Json{{"categoryId", "999"}}).at("projection");
  // This search needed no repeat, so the flag is false. The exact comparison also shows that
  // category_name is left out, not set to null.
  EXPECT_EQ(other.at("search_category"), (Json{{"category_id", "999"}, {"fallback_to_all_ebay", false}}));
}

// With a blank title the barcode is the only query from the listing, which is what lets
// fallbackQuery come into play.
TEST_F(EbayResultsFetchCommand, BarcodesThatFindNothingAreFollowedByTheItemDetails) {
  set_listing("title = '', item_specifics_json = '{\"UPC\":\"036000291452\"}'");
  browse.script_search(kUpc, 0, FakeEbayBrowse::search_page(0, {}));
  // Scripted for the text with its blanks collapsed, so finding d shows that "  Blue   Vase " was
  // normalized before the search.
  browse.script_search("Blue Vase", 0,
                       FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("d", "Blue Vase", 15)}));

  const Json projection = fetch_applied(Json{{"fallbackQuery", "  Blue   Vase "}}).at("projection");
  EXPECT_EQ(projection.at("notes"), Json::array({"No results for barcode search.", std::string(kItemDetailsFallbackNote)}));
  EXPECT_EQ(projection.at("queries").size(), 2u);
  // The details query is added after the barcode query and does not replace it, so index 0 still
  // tells what was tried first.
  EXPECT_EQ(projection.at("queries").at(1).at("source"), "item_details");
  EXPECT_EQ(projection.at("queries").at(1).at("query"), "Blue Vase");
  EXPECT_EQ(ids_of(projection.at("items")), std::vector<std::string>{"d"});
  EXPECT_EQ(projection.at("status"), "ok");
}

// The error quotes the barcode's failure because that query comes first; the title's refusal does
// not appear in it.
TEST_F(EbayResultsFetchCommand, WhenEverySearchFailsNothingIsStored) {
  set_listing("title = 'Blue glass vase', item_specifics_json = '{\"UPC\":\"036000291452\"}'");
  browse.script_search(kUpc, 0, FakeResponse{400, "barcode refused"});
  browse.script_search("Blue glass vase", 0, FakeResponse{400, "title refused"});
  // Counted before the fetch, so that only events caused by the fetch itself can change the
  // number.
  const std::size_t events = app_.app().events_named("source-results:changed").size();

  auto answer = fetch();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "eBay search failed: Browse API search failed (400 Bad Request): barcode refused");
  // The column was NULL before and stays so: a failed fetch does not write even an empty payload.
  EXPECT_EQ(column("ebay_results_json"), "<null>");
  EXPECT_EQ(app_.app().events_named("source-results:changed").size(), events);

  // One search answering is enough: the other's failure is a note.
  browse.script_search(kUpc, 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("a", "A", 5)}));
  // The barcode now succeeds with the same text, so its earlier 400 was not kept in the cache.
  const Json projection = fetch_applied().at("projection");
  EXPECT_EQ(projection.at("notes"),
            Json::array({"title search failed: Browse API search failed (400 Bad Request): title refused"}));
  EXPECT_EQ(sorted(stored()), sorted(projection));
}

// Having nothing to search for is a success, not an error. The payload is stored like any other,
// and any previous results would give way to it.
TEST_F(EbayResultsFetchCommand, NothingToSearchForStoresTheEmptyPayload) {
  set_listing("title = '  ', item_specifics_json = '{}'");
  const Json answer = fetch_applied();
  const Json& projection = answer.at("projection");
  EXPECT_EQ(projection.at("status"), "empty");
  EXPECT_EQ(projection.at("notes"), Json::array({std::string(kNoSearchTermsNote)}));
  EXPECT_EQ(projection.at("total_pages"), 0);
  EXPECT_EQ(sorted(stored()), sorted(projection));
  // No terms means no request at all, so the notes above cannot come from an empty search.
  EXPECT_EQ(browse.search_count(), 0u);
}

// Page counts are held to 1 to 10 and page sizes to 1 to 50, with defaults of 1 and 25.
TEST_F(EbayResultsFetchCommand, PagesComeFromTheArgumentsOrTheSettingWithinTheirBounds) {
  // Every page is full and eBay claims far more, so a search uses its whole budget.
  browse.script_default_search(FakeEbayBrowse::search_page(100000, {FakeEbayBrowse::item_summary("z", "Z", 3)}));
  // The text names the case and is also its query. A setting of nullopt clears the setting, and
  // limit is text because it is compared with the request parameter.
  struct Case {
    const char* text;
    Json args;
    std::optional<std::string> setting;
    std::size_t pages;
    std::string limit;
  };
  // Out-of-range numbers are clamped: 25 pages become 10, 0 becomes 1, and a size of 80 becomes
  // 50. A null pageCount counts as not given. The setting is trimmed and may carry a plus sign, so
  // " +3 " gives 3, while "-2" and "three" both end at 1. An argument of 2 wins over a setting of
  // +3.
  const Case cases[] = {
      {"defaults", Json::object(), std::nullopt, 1, "25"},
      {"no pages", Json{{"pageCount", 0}}, std::nullopt, 1, "25"},
      {"many pages", Json{{"pageCount", 25}}, std::nullopt, 10, "25"},
      {"small pages", Json{{"pageSize", 0}, {"pageCount", nullptr}}, std::nullopt, 1, "1"},
      {"large pages", Json{{"pageSize", 80}}, std::nullopt, 1, "50"},
      {"setting with sign", Json::object(), " +3 ", 3, "25"},
      {"setting zero", Json::object(), "0", 1, "25"},
      {"setting too high", Json::object(), "12", 10, "25"},
      {"setting negative", Json::object(), "-2", 1, "25"},
      {"setting letters", Json::object(), "three", 1, "25"},
      {"argument over setting", Json{{"pageCount", 2}}, "+3", 2, "25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Written for every case, absent values included, so that one case's setting does not reach
    // the next.
    app_.put_setting(kEbayLookupPageCountKey, c.setting);
    Json args = c.args;
    args["query"] = c.text;  // a text of its own: nothing comes from the cache
    // The fake counts over the whole test, so each case measures the difference.
    const std::size_t before = browse.search_count();
    const Json projection = fetch_applied(args).at("projection");
    const auto searches = browse.search_requests();
    EXPECT_EQ(searches.size() - before, c.pages);
    EXPECT_EQ(searches.back().param("limit"), c.limit);
    EXPECT_EQ(projection.at("current_page"), c.pages);
    EXPECT_EQ(projection.at("page_size"), std::stoll(c.limit));
    // The emptiness check comes first because back() on an empty array is undefined. The note is
    // read from the end, and it is expected only above one page.
    const bool noted = !projection.at("notes").empty() &&
                       projection.at("notes").back() == "eBay pages per query: " + std::to_string(c.pages);
    EXPECT_EQ(noted, c.pages > 1);
  }
}

// Wrong kinds and negative numbers are refused, unlike the zero and the oversized counts above,
// which are clamped. The title is set so that a search would have been possible.
TEST_F(EbayResultsFetchCommand, CountsThatAreNotWholeNumbersOfZeroOrMoreAreRefusedBeforeAnySearch) {
  set_listing("title = 'Blue glass vase'");
  const Json cases[] = {
      Json{{"pageCount", -1}}, Json{{"pageCount", 1.5}}, Json{{"pageCount", "3"}},
      Json{{"pageSize", -25}}, Json{{"preserveMatch", "yes"}},
  };
  for (const Json& args : cases) {
    auto answer = fetch(args);
    ASSERT_FALSE(answer) << args.dump();
    // Each case has a single member, so its key is the one the message must name. The listingId
    // that fetch adds goes into its own copy.
    EXPECT_NE(answer.error().message.find("invalid args `" + args.begin().key() + "`"), std::string::npos)
        << answer.error();
  }
  EXPECT_EQ(browse.search_count(), 0u);
  EXPECT_EQ(column("ebay_results_json"), "<null>");

  auto missing = app_.invoke("get_ebay_results", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("listingId"), std::string::npos) << missing.error();
  // The arguments are well formed here, so the refusal comes from looking up the listing and
  // carries the not-found text.
  auto unknown = app_.invoke("get_ebay_results", Json{{"listingId", "no-such-listing"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), kerbonix::services::kListingNotFound);
}

// The default marketplace is set to EBAY_US on purpose: it must lose both to the lookup setting
// and to the marketplace of a listing that has an eBay item id.
TEST_F(EbayResultsFetchCommand, TheMarketplaceIsTheLookupSettingElseTheListingsOwnWhenItIsOnEbay) {
  set_listing("ebay_item_id = '110011', ebay_marketplace_id = ' ebay_gb '");
  app_.put_setting("ebay_default_marketplace_id", "EBAY_US");
  struct Case {
    std::optional<std::string> lookup;
    std::string expected;
  };
  // The second case clears the lookup setting, and ' ebay_gb ' from the listing is then trimmed
  // and upper-cased to EBAY_GB.
  const Case cases[] = {{"EBAY_DE", "EBAY_DE"}, {std::nullopt, "EBAY_GB"}};
  for (const Case& c : cases) {
    app_.put_setting(api::kLookupMarketplaceIdKey, c.lookup);
    // The text differs per case, so both fetches send a request whose header can be checked.
    const Json projection = fetch_applied(Json{{"query", "vase for " + c.expected}}).at("projection");
    EXPECT_EQ(projection.at("marketplace_id"), c.expected);
    EXPECT_EQ(browse.search_requests().back().header("X-EBAY-C-MARKETPLACE-ID"), c.expected);
  }
}

// The same stored payload is fetched over twice, once with the flag and once without, so the flag
// alone explains the difference.
TEST_F(EbayResultsFetchCommand, PreserveMatchKeepsTheStoredMatchWithItsDetailsAndFields) {
  api::EbayBrowseItemDetails chosen;
  chosen.item_id = "v1|555|0";
  chosen.title = "Matched vase";
  chosen.description = "Blue glass, hand blown";
  chosen.item_specifics = {{"Brand", "Acme"}};  // one entry: map order is not the point here
  const api::EbayResultMatchInfo match = kerbonix::testing::user_match(chosen, {chosen});
  api::EbayResultsPayload earlier = api::empty_ebay_results_payload("2026-12-01T10:00:00+00:00");
  earlier.match_info = match;
  // Only the match and the details are set here. The fields expected further down must therefore
  // be derived during the fetch.
  earlier.details = std::vector<api::EbayBrowseItemDetails>{chosen};
  const std::string earlier_text = api::serialize_ebay_results_payload(earlier);
  browse.script_search("vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("n", "New", 8)}));

  for (const bool preserve : {true, false}) {
    SCOPED_TRACE(preserve ? "preserved" : "dropped");
    // Each fetch overwrites the column, so the earlier payload is put back before every pass.
    set_listing("ebay_results_json = " + sql_text(earlier_text));
    const Json projection = fetch_applied(Json{{"query", "vase"}, {"preserveMatch", preserve}}).at("projection");
    EXPECT_EQ(ids_of(projection.at("items")), std::vector<std::string>{"n"});
    EXPECT_EQ(sorted(stored()), sorted(projection));
    if (!preserve) {
      // A dropped match leaves no trace: the members are absent, not null.
      EXPECT_FALSE(projection.contains("match_info"));
      EXPECT_FALSE(projection.contains("details"));
      EXPECT_FALSE(projection.contains("fields"));
      continue;
    }
    EXPECT_EQ(projection.at("match_info"), sorted(records::encode(match)));
    EXPECT_EQ(projection.at("details"), sorted(records::encode(std::vector<api::EbayBrowseItemDetails>{chosen})));
    // The expected fields come from the same function the program offers, so this checks that they
    // are filled in from the match, not the rules for deriving them. The map takes order out of
    // the comparison.
    const auto derived = api::derive_result_fields({chosen});
    const std::map<std::string, std::string> expected_fields(derived.begin(), derived.end());
    EXPECT_EQ((projection.at("fields").get<std::map<std::string, std::string>>()), expected_fields);
  }
}

// Shows that the match is taken from the row as it is when the results are stored, not from what
// was there when the fetch began.
TEST_F(EbayResultsFetchCommand, AMatchStoredWhileTheSearchRanIsTheOneKept) {
  api::EbayBrowseItemDetails chosen;
  chosen.item_id = "v1|777|0";
  chosen.title = "Chosen meanwhile";
  const api::EbayResultMatchInfo match = kerbonix::testing::user_match(chosen, {chosen});
  api::EbayResultsPayload meanwhile = api::empty_ebay_results_payload("2026-12-01T10:00:00+00:00");
  meanwhile.match_info = match;
  browse.script_search("vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("n", "New", 8)}));

  // The hold must be in place before the fetch starts, or the search could be over before the
  // match is written.
  browse.hold_searches();
  // invoke does not return while its search is held, so it runs on a thread of its own and this
  // one stays free to write and release.
  auto fetching = std::async(std::launch::async, [this] {
    return app_.invoke("get_ebay_results", Json{{"listingId", id_}, {"query", "vase"}, {"preserveMatch", true}});
  });
  // One held request means the fetch is under way and waiting in its search. Only then is the
  // write below certain to fall in the middle.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return browse.held_requests() == 1; }));
  // The listing had no match when the fetch began.
  set_listing("ebay_results_json = " + sql_text(api::serialize_ebay_results_payload(meanwhile)));
  browse.let_go_searches();

  auto answer = fetching.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "applied");
  const Json& projection = answer->at("projection");
  EXPECT_EQ(projection.at("match_info").at("selected").at("item_id"), "v1|777|0");
  // The payload written meanwhile had match_info but no details, so these are filled in from the
  // match itself.
  EXPECT_EQ(ids_of(projection.at("details")), std::vector<std::string>{"v1|777|0"});
  EXPECT_EQ(sorted(stored()), sorted(projection));
}

// The same race, but with the match written by ebay_apply_match and not by plain SQL. The two
// commands both end as applied, because each leaves the other's part of the payload standing.
TEST_F(EbayResultsFetchCommand, AnItemAppliedWhileAPreservingFetchSearchesStaysMatched) {
  browse.script_search("vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("v1|5|0", "Vase", 8)}));
  // Holding searches does not hold item requests, so the apply below can finish while the fetch
  // still waits.
  browse.script_item("v1|9|0", FakeEbayBrowse::item_answer("v1|9|0", "Applied meanwhile", 12.5, "USD", {}));

  browse.hold_searches();
  auto fetching = std::async(std::launch::async, [this] {
    return app_.invoke("get_ebay_results", Json{{"listingId", id_}, {"query", "vase"}, {"preserveMatch", true}});
  });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return browse.held_requests() == 1; }));
  // Runs to its end on this thread before the release, so the match is stored before the fetch
  // comes to write.
  auto applied = app_.invoke("ebay_apply_match", Json{{"listingId", id_}, {"itemId", "v1|9|0"}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->at("status"), "applied");
  browse.let_go_searches();

  auto answer = fetching.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "applied");
  const Json& projection = answer->at("projection");
  // The merged payload takes its items from the search, v1|5|0, and its match from the apply,
  // v1|9|0. The ids differ so that neither can pass for the other.
  EXPECT_EQ(ids_of(projection.at("items")), std::vector<std::string>{"v1|5|0"});
  EXPECT_EQ(projection.at("match_info").at("selected").at("item_id"), "v1|9|0");
  EXPECT_EQ(ids_of(projection.at("details")), std::vector<std::string>{"v1|9|0"});
  EXPECT_EQ(sorted(stored()), sorted(projection));
}

TEST_F(EbayResultsFetchCommand, AFetchThatALaterOneTookOverAnswersStaleWithWhatIsStored) {
  browse.script_search("blue vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("b", "Blue", 9)}));
  browse.script_search("red vase", 0, FakeEbayBrowse::search_page(1, {FakeEbayBrowse::item_summary("r", "Red", 7)}));
  // Fills the cache while searches still run freely. Without it the later fetch would be held as
  // well and the test would never reach the release.
  fetch_applied(Json{{"query", "blue vase"}});  // the later fetch will find it in the cache

  browse.hold_searches();
  auto earlier = std::async(std::launch::async, [this] {
    // The red vase text has not been searched yet, so this fetch has to go to the fake and is held
    // there.
    return app_.invoke("get_ebay_results", Json{{"listingId", id_}, {"query", "red vase"}});
  });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return browse.held_requests() == 1; }));
  // Starts second and finishes first, so it is the newest fetch for the listing by the time the
  // red search is released.
  const Json later = fetch_applied(Json{{"query", "blue vase"}});
  browse.let_go_searches();

  auto superseded = earlier.get();
  ASSERT_TRUE(superseded) << superseded.error();
  // Being overtaken is not an error: the call succeeds, and the projection and revision it returns
  // are those of the later fetch.
  EXPECT_EQ(superseded->at("status"), "stale");
  EXPECT_EQ(superseded->at("projection"), later.at("projection"));
  EXPECT_EQ(superseded->at("projection_revision"), later.at("projection_revision"));
  // The red search did find an item, r, but it must not reach the row, or an old answer would
  // replace a newer one.
  EXPECT_EQ(ids_of(stored().at("items")), std::vector<std::string>{"b"});
  EXPECT_EQ(sorted(stored()), sorted(later.at("projection")));
}

}  // namespace results_fetch_command_test_detail
}  // namespace kerbonix::ebay::results
