// The eBay category inference as the front end calls it, against a small
// market on the fake cloud: Browse answers by marketplace, query, barcode and
// category; Taxonomy suggestions and tree membership per tree. What is stored
// and announced, what is reused, how an overlapping older run ends, and how
// the barcode, the fallback queries, eBay Motors and failed totals shape the
// evidence.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "ebay/api/browse_request.hpp"
#include "ebay/api/category_inference_records.hpp"
#include "ebay/categories/candidate_gathering.hpp"
#include "ebay/categories/category_inference.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::ebay::categories {
namespace category_inference_test_detail {

using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeEbayMarketSearch;
using kerbonix::testing::FakeEbayTaxonomySuggestions;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;
using Suggestion = FakeEbayTaxonomySuggestions::Suggestion;

// Calls infer_ebay_category and compares its answer with the listing's stored columns, the
// listings:changed events and the requests sent. The fixture hands each Browse search to
// FakeMarket, which works out the answer from totals and samples the test has set, while the
// Taxonomy routes are scripted. The market must be filled before the call, since a search it does
// not know counts 0 instead of failing. Test thread and request handlers share the market under
// one mutex, and its hold and let_go stop one run in mid-search so that another, or a deletion,
// can overtake it.
constexpr std::string_view kBrowse = FakeEbayMarketSearch::kBrowseSearchRoute;
constexpr std::string_view kUpc = "036000291452";
// Differs from kUpc only in the check digit. For 03600029145 the odd places add up to 14, times 3
// is 42, and the even ones to 16; 58 needs a 2 to reach 60, so a final 3 is wrong.
constexpr std::string_view kBadUpc = "036000291453";

// A Browse market: totals by (marketplace, q, gtin, category), sample items by
// (marketplace, q, gtin). Unknown searches count 0; a category in `failing`
// answers 404. A query equal to `held_query` waits until let go.
class FakeMarket {
 public:
  // An empty category or gtin stands for a search without that parameter. Setting the same search
  // again replaces its total, which lets a test move the market between two calls.
  void total(std::string q, std::int64_t n, std::string category = "", std::string gtin = "",
             std::string marketplace = "EBAY_US") {
    std::lock_guard lock(mutex_);
    totals_[key(marketplace, q, gtin, category)] = n;
  }
  // Samples are filed without a category, and only the larger searches with limit 50 receive them.
  void sample(std::string q, std::vector<Json> items, std::string gtin = "", std::string marketplace = "EBAY_US") {
    std::lock_guard lock(mutex_);
    samples_[key(marketplace, q, gtin, "")] = Json(std::move(items));
  }
  // Works for every query and marketplace. An empty string matches the searches that carry no
  // category filter.
  void fail_category(std::string category) {
    std::lock_guard lock(mutex_);
    failing_.push_back(std::move(category));
  }
  void hold(std::string q) {
    std::lock_guard lock(mutex_);
    held_query_ = std::move(q);
  }
  // Clearing the query is what ends the wait, as the handler tests it again on waking; the
  // notification only wakes it.
  void let_go() {
    {
      std::lock_guard lock(mutex_);
      held_query_.clear();
    }
    released_.notify_all();
  }
  // A test spins on this to be sure that a run has reached its search before it goes on.
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  // Holds first, then fails, then counts. The totals are looked up after the wait, so a held
  // search sees the market as it is when let go. An absent parameter reads as "", the same as in
  // the keys written by total and sample.
  FakeResponse answer(const FakeRequest& request) {
    const std::string marketplace = request.header(api::kEbayMarketplaceHeader).value_or("");
    const std::string q = request.param("q").value_or("");
    const std::string gtin = request.param("gtin").value_or("");
    const std::string category = request.param("category_ids").value_or("");
    std::unique_lock lock(mutex_);
    if (!held_query_.empty() && q == held_query_) {
      ++waiting_;
      // The wait gives up the mutex, so the test can change the market and other searches are
      // answered meanwhile. The 20 seconds end a wait that nobody lets go.
      released_.wait_for(lock, std::chrono::seconds(20), [&] { return held_query_ != q; });
      --waiting_;
    }
    if (std::find(failing_.begin(), failing_.end(), category) != failing_.end()) {
      return FakeResponse{404, R"({"errors":[]})"};
    }
    const auto found = totals_.find(key(marketplace, q, gtin, category));
    const std::int64_t total = found == totals_.end() ? 0 : found->second;
    // A limit of 50 marks the sample search, which gets items along with the total; the other
    // searches are only counted.
    if (request.param("limit") == "50") {
      const auto items = samples_.find(key(marketplace, q, gtin, ""));
      return FakeEbayMarketSearch::browse_answer(total, items == samples_.end() ? Json::array() : items->second);
    }
    return FakeEbayMarketSearch::browse_answer(total);
  }

 private:
  // Both the writers and the lookup build their keys here, for example "EBAY_US|iphone 12||9355"
  // for a search without a barcode.
  static std::string key(std::string_view marketplace, std::string_view q, std::string_view gtin,
                         std::string_view category) {
    return std::string(marketplace) + "|" + std::string(q) + "|" + std::string(gtin) + "|" + std::string(category);
  }
  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::int64_t> totals_;
  std::map<std::string, Json> samples_;
  std::vector<std::string> failing_;
  // Empty means that nothing is held, so a search without words cannot be held.
  std::string held_query_;
  std::size_t waiting_ = 0;
};

// The n items are copies of one another; the tests need only how many fall in a category.
std::vector<Json> items_in(std::string_view category, std::size_t n, std::optional<std::string> name = std::nullopt) {
  return std::vector<Json>(n, FakeEbayMarketSearch::browse_item(category, std::move(name)));
}

std::vector<Json> joined(std::vector<Json> a, const std::vector<Json>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The listing and its app come from the base class. The market belongs to the fixture because the
// handler set up below reads it through this for as long as requests arrive.
class CategoryInferenceCommand : public kerbonix::testing::NewListingTest {
 protected:
  FakeEbayCategories categories{app_.cloud()};
  FakeMarket market;

  void SetUp() override {
    // Browse is answered by a handler and not by a fixed script, so changes to the market take
    // effect at once, even in the middle of a test.
    app_.cloud().on("GET", categories.path(kBrowse),
                    kerbonix::testing::FakeHandler([this](const FakeRequest& r) { return market.answer(r); }));
    categories.script(FakeEbayCategories::kDefaultTreeRoute,
                      FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
    // Both trees start without expired categories and without suggestions, so a test states only
    // what it needs.
    categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{204, ""});
    categories.script(FakeEbayCategories::expired_route("100"), FakeResponse{204, ""});
    suggest("0", {});
    suggest("100", {});
  }

  // Replaces the tree's earlier suggestions, so a test can call it again before its next
  // inference.
  void suggest(std::string_view tree, const std::vector<Suggestion>& suggestions) {
    categories.script(FakeEbayTaxonomySuggestions::suggestions_route(tree),
                      FakeEbayTaxonomySuggestions::suggestions_answer(suggestions));
  }
  // Phones: eBay suggests 9355 first; the words' listings sit mostly there.
  void phone_market(std::string_view q = "iphone 12") {
    suggest("0", {{"9355", "Cell Phones & Smartphones", {{"15032", "Cell Phones & Accessories"}}}});
    // Six of the eight sampled items lie in 9355, which gives the share of 0.75 checked later.
    market.sample(std::string(q), joined(items_in("9355", 6, "Cell Phones & Smartphones"), items_in("20349", 2, "Cases")));
    market.total(std::string(q), 400);
    market.total(std::string(q), 300, "9355");
    market.total(std::string(q), 60, "20349");
    // Both categories belong to tree 0, so the tree check passes and leaves no note.
    categories.script_tree_members("0", {"9355", "20349"});
  }

  // Writes the fixture's listing id over whatever the arguments hold, so a test of a wrong or
  // missing id has to invoke the command itself.
  Result<Json> infer(Json args) {
    args["listingId"] = id_;
    return app_.invoke("infer_ebay_category", args);
  }
  // On failure it records the error and returns a null value, so the checks that follow fail too
  // but the test goes on.
  Json infer_ok(Json args) {
    auto answer = infer(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  std::size_t changed_events() { return app_.app().events_named("listings:changed").size(); }
  // An answer without notes reads as an empty list.
  std::vector<std::string> notes(const Json& answer) { return answer.value("notes", std::vector<std::string>{}); }
  std::vector<FakeRequest> browse_requests() { return categories.requests(kBrowse); }
};

TEST_F(CategoryInferenceCommand, AResultIsStoredAnnouncedAndThenReusedUnchanged) {
  phone_market();
  const std::size_t events_before = changed_events();
  const Json first = infer_ok({{"query", "  iphone 12 "}, {"detailTerms", {"Smartphones"}}});
  // The outcome is part of the stored record, so a reused answer says "committed" as well.
  EXPECT_EQ(first["outcome"], "committed");
  EXPECT_EQ(first["status"], "ok");
  EXPECT_EQ(first["query"], "iphone 12");
  EXPECT_EQ(first["category_id"], "9355");
  EXPECT_EQ(first["selected_contender_id"], "9355");
  EXPECT_EQ(first["category_path"], "Cell Phones & Accessories > Cell Phones & Smartphones");
  EXPECT_EQ(first["taxonomy_category_id"], "9355");
  EXPECT_EQ(first["browse_category_id"], "9355");
  EXPECT_DOUBLE_EQ(first["browse_category_share"].get<double>(), 0.75);
  ASSERT_EQ(first["contenders"].size(), 2u);
  EXPECT_EQ(first["contenders"][0]["category_id"], "9355");
  EXPECT_EQ(first["contenders"][1]["category_id"], "20349");
  // The answer's confidence is the score of its first contender, not a figure worked out
  // separately.
  EXPECT_DOUBLE_EQ(first["confidence"].get<double>(), first["contenders"][0]["score"].get<double>());
  EXPECT_EQ(first["confidence_label"], "high");
  EXPECT_EQ(first["resolved_category_tree"]["category_tree_id"], "0");
  const auto reasons = first["explain"]["reasons"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "category_tree_verified"), reasons.end());
  EXPECT_TRUE(notes(first).empty()) << first["notes"].dump();

  // Stored as answered, with its confidence and an RFC 3339 time in UTC.
  EXPECT_EQ(Json::parse(column("ebay_category_suggestion_json")), first);
  EXPECT_DOUBLE_EQ(std::stod(column("ebay_category_confidence")), first["confidence"].get<double>());
  // Kept as text in its column; the check wants the offset written as +00:00, not as Z.
  const std::string at = column("ebay_category_suggested_at");
  EXPECT_TRUE(at.ends_with("+00:00")) << at;
  EXPECT_TRUE(parse_timestamp_rfc3339(at)) << at;

  ASSERT_EQ(changed_events(), events_before + 1);
  const auto event = app_.app().events_named("listings:changed").back();
  EXPECT_EQ(event.payload["listing_id"], id_);
  EXPECT_EQ(event.payload["domains"], Json({"listing", "resolution", "decisions"}));

  // The same inputs: only the fallback queries and term sources differ, which
  // the signature leaves out, and the market has moved meanwhile.
  market.total("iphone 12", 5, "20349");
  const std::size_t requests_before = app_.cloud().requests().size();
  // The query has lost its padding and the term its capital, yet the signature still matches, so
  // both are normalized before they enter it.
  const Json again = infer_ok({{"query", "iphone 12"},
                               {"detailTerms", {"smartphones"}},
                               {"fallbackQueries", {"apple phone"}},
                               {"detailTermSources", Json::array({Json::array({"smartphones", "Type"})})}});
  EXPECT_EQ(again, first);
  // Neither a request nor an event: the stored record is returned as it is, and the moved total
  // for 20349 has no effect.
  EXPECT_EQ(app_.cloud().requests().size(), requests_before);
  EXPECT_EQ(changed_events(), events_before + 1);

  // A changed detail term is a new inference.
  const Json changed = infer_ok({{"query", "iphone 12"}, {"detailTerms", {"Cases"}}});
  EXPECT_NE(changed["input_signature"], first["input_signature"]);
  EXPECT_EQ(changed_events(), events_before + 2);
}

TEST_F(CategoryInferenceCommand, AnOlderOverlappingRunEndsSupersededAndStoresNothing) {
  phone_market("iphone 12");
  phone_market("iphone 13");
  // Only the older query is held, so the newer run can finish while the older waits.
  market.hold("iphone 13");
  const std::size_t events_before = changed_events();
  std::optional<Result<Json>> older;
  std::thread first([&] { older = infer({{"query", "iphone 13"}}); });
  // The older run must be in its search before the newer one starts; otherwise the newer could
  // register first and the roles would be swapped.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return market.waiting() > 0; }));

  const Json newer = infer_ok({{"query", "iphone 12"}});
  EXPECT_EQ(newer["outcome"], "committed");
  market.let_go();
  first.join();

  ASSERT_TRUE(older && *older) << (older ? older->error().message : "no answer");
  EXPECT_EQ((**older)["outcome"], "superseded");
  // The older caller receives the newer record with only its outcome changed, although it had
  // asked for "iphone 13".
  Json expected = newer;
  expected["outcome"] = "superseded";
  EXPECT_EQ(**older, expected);  // what the listing held when the older run reached its commit
  EXPECT_EQ(Json::parse(column("ebay_category_suggestion_json")), newer);
  // One event for two calls: a superseded run stores nothing and announces nothing.
  EXPECT_EQ(changed_events(), events_before + 1);
}

TEST_F(CategoryInferenceCommand, ASupersededRunWithNothingReadableStoredAnswersItsOwnRecord) {
  phone_market("iphone 13");
  // Cut-off JSON in the column. The run cannot reuse it at the start, nor answer with it once
  // superseded.
  exec("UPDATE listings SET ebay_category_suggestion_json = '{\"status\":' WHERE id = '" + id_ + "'");
  market.hold("iphone 13");
  std::optional<Result<Json>> older;
  std::thread first([&] { older = infer({{"query", "iphone 13"}}); });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return market.waiting() > 0; }));
  // A newer call that fails still registers first and so supersedes.
  auto newer = infer({{"query", "x"}});
  ASSERT_FALSE(newer);
  market.let_go();
  first.join();
  ASSERT_TRUE(older && *older) << (older ? older->error().message : "no answer");
  EXPECT_EQ((**older)["outcome"], "superseded");
  // With no readable record to hand back, the run answers with its own result, marked as
  // superseded.
  EXPECT_EQ((**older)["query"], "iphone 13");
  EXPECT_EQ((**older)["category_id"], "9355");
  // The unreadable text is still there, because a superseded run does not write, not even to
  // replace this.
  EXPECT_EQ(column("ebay_category_suggestion_json"), "{\"status\":");
}

TEST_F(CategoryInferenceCommand, AListingDeletedDuringTheRunIsNotFoundAndNothingIsAnnounced) {
  phone_market();
  market.hold("iphone 12");
  const std::size_t events_before = changed_events();
  std::optional<Result<Json>> answer;
  std::thread run([&] { answer = infer({{"query", "iphone 12"}}); });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return market.waiting() > 0; }));
  // The listing existed when the run began, so the loss is noticed only when the run comes to
  // store its result.
  exec("DELETE FROM listings WHERE id = '" + id_ + "'");
  market.let_go();
  run.join();
  // The optional shows that the thread delivered an answer, the next line that the answer is an
  // error.
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(changed_events(), events_before);
}

TEST_F(CategoryInferenceCommand, AStoredSuggestionThatDoesNotReadIsReplaced) {
  phone_market();
  // Unreadable text counts as having no earlier result: the inference runs in full and overwrites
  // it.
  exec("UPDATE listings SET ebay_category_suggestion_json = 'not json' WHERE id = '" + id_ + "'");
  const Json answer = infer_ok({{"query", "iphone 12"}});
  EXPECT_EQ(answer["outcome"], "committed");
  EXPECT_EQ(Json::parse(column("ebay_category_suggestion_json")), answer);
}

TEST_F(CategoryInferenceCommand, ArgumentsThatCannotRunFailWithTheirMessage) {
  const std::string required(kQueryOrGtinRequiredMessage);
  struct Case {
    const char* name;
    Json args;
    std::optional<std::string> message;  // none: runs
  };
  // The first case shows the order of the checks: an unknown listing is reported before its blank
  // query. A query needs two characters after trimming, unless the barcode has a right check
  // digit, which is then enough alone.
  const std::vector<Case> cases = {
      {"unknown listing, blank query", {{"listingId", "no-such-listing"}, {"query", " "}},
       "Listing not found. Refresh the list."},
      {"one character", {{"query", " a "}}, required},
      {"blank query and a wrong check digit", {{"query", ""}, {"gtin", kBadUpc}}, required},
      {"one character and a good GTIN", {{"query", "a"}, {"gtin", kUpc}}, std::nullopt},
      {"two characters", {{"query", "ab"}}, std::nullopt},
      {"listing id missing", Json{{"query", "ab"}}, "missing required key listingId"},
      {"site id as a float", {{"query", "ab"}, {"siteId", 3.0}}, "invalid type"},
      {"a term source of one element", {{"query", "ab"}, {"detailTermSources", Json::array({Json::array({"brand"})})}},
       "invalid length 1, expected struct CategoryDetailTermSource with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = c.args;
    // The case without an id is recognized by its name, so renaming it would fill the id in and
    // let the call run.
    if (!args.contains("listingId") && std::string(c.name) != "listing id missing") args["listingId"] = id_;
    auto answer = app_.invoke("infer_ebay_category", args);
    // The market is empty here, so these cases end in an empty result, which is still a success.
    if (!c.message) {
      EXPECT_TRUE(answer) << answer.error();
      continue;
    }
    ASSERT_FALSE(answer);
    // Compared by part, since the messages about wrong arguments carry more text than the cases
    // state.
    EXPECT_NE(answer.error().message.find(*c.message), std::string::npos) << answer.error().message;
  }
}

TEST_F(CategoryInferenceCommand, MarketplaceAndSiteAreSettledInOrder) {
  struct Case {
    const char* name;
    Json args;
    std::string listing_marketplace;
    std::int64_t listing_site;
    std::optional<std::string> default_marketplace;
    std::optional<std::string> default_site;
    std::string marketplace;
    std::int64_t site;
  };
  // The marketplace comes from the argument, then the listing, the setting and last EBAY_US, with
  // blanks passed over. The site comes from the argument, where 0 counts, then from a listing site
  // other than 0, then from the marketplace, as 77 for EBAY_DE. The site setting decides only for
  // an unknown marketplace, and " 77" does not read as a number, which leaves 0.
  const std::vector<Case> cases = {
      {"blank argument: the listing's", {{"marketplaceId", " "}}, "EBAY_DE", 0, std::nullopt, std::nullopt, "EBAY_DE", 77},
      {"blank listing: the setting", {}, " ", 0, " EBAY_GB ", std::nullopt, "EBAY_GB", 3},
      {"nothing: EBAY_US", {}, "", 0, " ", std::nullopt, "EBAY_US", 0},
      {"site argument 0 is kept", {{"siteId", 0}, {"marketplaceId", "EBAY_DE"}}, "EBAY_US", 0, std::nullopt,
       std::nullopt, "EBAY_DE", 0},
      {"the listing's site", {{"marketplaceId", "EBAY_DE"}}, "EBAY_US", 3, std::nullopt, std::nullopt, "EBAY_DE", 3},
      {"unknown marketplace: the site setting", {{"marketplaceId", "EBAY_XX"}}, "EBAY_US", 0, std::nullopt, "77",
       "EBAY_XX", 77},
      {"a site setting with a blank in front", {{"marketplaceId", "EBAY_XX"}}, "EBAY_US", 0, std::nullopt, " 77",
       "EBAY_XX", 0},
  };
  db::Pool& pool = *app_.state().db;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored suggestion is removed as well, so that no case can be answered with the record of
    // an earlier one.
    exec("UPDATE listings SET ebay_marketplace_id = '" + c.listing_marketplace + "', ebay_site_id = " +
         std::to_string(c.listing_site) + ", ebay_category_suggestion_json = NULL");
    // Every case writes or deletes both settings, so nothing carries over from the case before.
    for (const auto& [key, value] : {std::pair{"ebay_default_marketplace_id", c.default_marketplace},
                                     std::pair{"ebay_default_site_id", c.default_site}}) {
      if (value) {
        ASSERT_TRUE(services::write_setting_value(pool, key, *value));
      } else {
        ASSERT_TRUE(services::delete_setting_value(pool, key));
      }
    }
    Json args = c.args;
    args["query"] = "camera lens";
    const Json answer = infer_ok(args);
    EXPECT_EQ(answer["marketplace_id"], c.marketplace);
    EXPECT_EQ(answer["site_id"], c.site);
  }
}

// The barcode search finds 0 listings, so the words are searched alone and find 5, and a note says
// so.
TEST_F(CategoryInferenceCommand, ABarcodeWithoutListingsFallsBackToTheWords) {
  suggest("0", {{"625", "Cameras"}});
  categories.script_tree_members("0", {"625"});
  market.total("nikon f3", 0, "", std::string(kUpc));
  market.total("nikon f3", 5);
  market.sample("nikon f3", items_in("625", 5, "Film Cameras"));
  market.total("nikon f3", 4, "625");
  // Hyphens and blanks are taken out of the barcode before its check digit is tested, and the
  // answer shows the bare digits.
  const Json answer = infer_ok({{"query", "nikon f3"}, {"gtin", "0-36000 29145-2"}});
  EXPECT_EQ(answer["gtin"], kUpc);
  EXPECT_EQ(notes(answer), std::vector<std::string>{std::string(kBarcodeRetryNote)});
  EXPECT_EQ(answer["contenders"][0]["category_result_total"], 4);
  // After the fallback the category totals must go by the words alone. Still filtered by the
  // barcode, they would count 0 in place of the 4 above.
  for (const auto& request : browse_requests()) {
    if (request.param("category_ids")) {
      EXPECT_FALSE(request.param("gtin")) << request.query;
    }
  }
}

TEST_F(CategoryInferenceCommand, FallbackQueriesAreTriedInOrderUntilOneFindsListings) {
  // Only "Boots" and "Sandals" have listings; the other queries are unknown to the market and
  // count 0.
  market.total("Boots", 7);
  market.sample("Boots", items_in("11498", 7, "Boots"));
  market.total("Boots", 7, "11498");
  market.total("Sandals", 9);  // never reached
  categories.script_tree_members("0", {"11498"});
  const Json answer = infer_ok(
      {{"query", "shoes"}, {"fallbackQueries", {"  Red   Shoes ", "red shoes", "x", "Boots", "Sandals"}}});
  std::vector<std::string> sampled;
  for (const auto& request : browse_requests()) {
    if (request.param("limit") == "50") sampled.push_back(request.param("q").value_or(""));
  }
  // Inner blanks are reduced to one, "red shoes" is dropped as a repeat in another case, and "x"
  // is too short. The search stops at "Boots", before "Sandals".
  EXPECT_EQ(sampled, (std::vector<std::string>{"shoes", "Red Shoes", "Boots"}));
  EXPECT_EQ(notes(answer), std::vector<std::string>{R"(No eBay listings matched "shoes"; counted listings for "Boots".)"});
  // The record keeps the query that was asked; the one that was counted appears only in the note.
  EXPECT_EQ(answer["query"], "shoes");
  EXPECT_EQ(answer["category_id"], "11498");
  EXPECT_EQ(answer["contenders"][0]["category_result_total"], 7);
}

TEST_F(CategoryInferenceCommand, EbayMotorsCategoriesAreCountedOnTheMotorsMarketplace) {
  // The sample mentions eBay Motors, so the Motors tree is asked as well; it
  // repeats 6030, which stays with the first tree that named it.
  market.sample("brake pads", items_in("6030", 3, "eBay Motors Parts"));
  // The two marketplaces have different totals for the same words, so a category counted on the
  // wrong one would show.
  market.total("brake pads", 30);
  market.total("brake pads", 20, "6030");
  market.total("brake pads", 50, "", "", "EBAY_MOTORS_US");
  market.total("brake pads", 40, "33615", "", "EBAY_MOTORS_US");
  suggest("0", {{"6030", "Car & Truck Parts"}});
  suggest("100", {{"33615", "Brake Pads"}, {"6030", "Car & Truck Parts"}});
  // Only 6030 is scripted as a member of tree 0.
  categories.script_tree_members("0", {"6030"});
  const Json answer = infer_ok({{"query", "brake pads"}});

  std::map<std::string, std::string> marketplaces;
  for (const auto& contender : answer["contenders"]) {
    marketplaces[contender["category_id"]] = contender.value("category_result_marketplace_id", "");
  }
  EXPECT_EQ(marketplaces, (std::map<std::string, std::string>{{"6030", "EBAY_US"}, {"33615", "EBAY_MOTORS_US"}}));
  std::vector<std::string> query_totals;
  for (const auto& request : browse_requests()) {
    // A limit of 1 without a category marks the total of the whole query, asked once for each
    // marketplace that has contenders.
    if (request.param("limit") == "1" && !request.param("category_ids")) {
      query_totals.push_back(request.header(api::kEbayMarketplaceHeader).value_or(""));
    }
  }
  // The default marketplace's total comes from the counting stage.
  EXPECT_EQ(query_totals, (std::vector<std::string>{"EBAY_US", "EBAY_MOTORS_US"}));
  EXPECT_EQ(categories.request_count(FakeEbayTaxonomySuggestions::suggestions_route("100")), 1u);
}

TEST_F(CategoryInferenceCommand, TheTreeCheckFollowsExpiredCategoriesOrLeavesANote) {
  suggest("0", {{"111", "Old Cameras"}});
  market.sample("old camera", items_in("111", 2));
  market.total("old camera", 2);
  market.total("old camera", 2, "111");
  // Tree 0 knows only 222, so the suggested 111 is not found and the expired list is consulted,
  // which names 222 as its replacement.
  categories.script_tree_members("0", {"222"});
  categories.script(FakeEbayCategories::expired_route("0"),
                    FakeEbayCategories::json_answer(
                        Json{{"expiredCategories", {{{"fromCategoryId", "111"}, {"toCategoryId", "222"}}}}}));
  const Json mapped = infer_ok({{"query", "old camera"}});
  EXPECT_EQ(mapped["category_id"], "222");
  EXPECT_EQ(mapped["selected_contender_id"], "222");
  EXPECT_EQ(mapped["contenders"][0]["category_id"], "222");
  EXPECT_EQ(mapped["resolved_category_tree"]["mapped_from_category_id"], "111");
  // The answer moves to 222 throughout, but this field still shows what the Taxonomy suggested.
  EXPECT_EQ(mapped["taxonomy_category_id"], "111");

  // A category in no tree and without replacement keeps its place.
  suggest("0", {{"333", "Lens Caps"}});
  market.sample("lens cap", items_in("333", 2));
  market.total("lens cap", 2);
  market.total("lens cap", 2, "333");
  // The expired list scripted above still answers but says nothing about 333, so there is no tree
  // to name and the note gives the reason.
  const Json unverified = infer_ok({{"query", "lens cap"}});
  EXPECT_EQ(unverified["category_id"], "333");
  EXPECT_EQ(unverified["contenders"][0]["category_id"], "333");
  EXPECT_TRUE(unverified["resolved_category_tree"].is_null());
  const auto n = notes(unverified);
  ASSERT_EQ(n.size(), 1u) << unverified["notes"].dump();
  EXPECT_TRUE(n[0].starts_with(kTreeNotVerifiedNotePrefix)) << n[0];
}

TEST_F(CategoryInferenceCommand, NothingFoundIsAnEmptyResultStoredLikeAnyOther) {
  const std::size_t events_before = changed_events();
  // Neither suggestions nor listings exist for these words; the run still succeeds, with null
  // where a category would stand.
  const Json answer = infer_ok({{"query", "zzqx nothing"}});
  EXPECT_EQ(answer["status"], "empty");
  EXPECT_TRUE(answer["category_id"].is_null());
  EXPECT_TRUE(answer["category_name"].is_null());
  EXPECT_TRUE(answer["explain"].is_null());
  EXPECT_EQ(answer["confidence"], 0);
  EXPECT_EQ(answer["confidence_label"], "low");
  EXPECT_TRUE(answer["contenders"].empty());
  EXPECT_EQ(Json::parse(column("ebay_category_suggestion_json")), answer);
  // An empty result is stored and announced too, so the listing shows that the inference has run.
  EXPECT_EQ(changed_events(), events_before + 1);
}

TEST_F(CategoryInferenceCommand, ACallerThatAnnouncesByItselfGetsTheSameStoreWithoutTheEvent) {
  phone_market();
  const std::size_t events_before = changed_events();
  // Called directly and not through the command, since the caller decides here whether the event
  // is sent.
  CategoryInferenceRequest request{.listing_id = listing_id(), .query = "iphone 12", .emit_listing_change = false};
  auto stored = infer_ebay_category(app_.state(), app_.app(), request);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->outcome, api::EbayCategoryInferenceOutcome::committed);
  EXPECT_EQ(stored->category_id, "9355");
  // The column holds exactly the text the serializer makes of the returned record.
  EXPECT_EQ(column("ebay_category_suggestion_json"), api::serialize_ebay_category_inference(*stored));
  EXPECT_EQ(changed_events(), events_before);
}

// Up to two failed categories are named one by one. With four, the first two are named and a third
// note gives the count of all 4, not of the 2 left over.
TEST_F(CategoryInferenceCommand, FailedTotalsBecomeNotesTwoByNameThenACount) {
  struct Case {
    std::string query;
    std::vector<std::string> failing;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"lens two", {"1", "2"},
       {"Category total unavailable for 1: Browse API total check failed (404 Not Found): {\"errors\":[]}",
        "Category total unavailable for 2: Browse API total check failed (404 Not Found): {\"errors\":[]}"}},
      {"lens four", {"1", "2", "3", "4"},
       {"Category total unavailable for 1: Browse API total check failed (404 Not Found): {\"errors\":[]}",
        "Category total unavailable for 2: Browse API total check failed (404 Not Found): {\"errors\":[]}",
        "Category totals unavailable for 4 categories."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Failing categories add up over the cases: 1 and 2 still fail in the second and are merely
    // listed twice.
    for (const auto& id : c.failing) market.fail_category(id);
    std::vector<Json> items;
    // One item for each of five categories, so that each becomes a contender whose total is asked
    // for. Category 5 does not fail and leaves no note.
    for (const char* id : {"1", "2", "3", "4", "5"}) items.push_back(FakeEbayMarketSearch::browse_item(id));
    market.sample(c.query, items);
    market.total(c.query, 5);
    const Json answer = infer_ok({{"query", c.query}});
    EXPECT_EQ(notes(answer), c.notes);
  }
}

TEST_F(CategoryInferenceCommand, AFailedFirstCountIsNotRetriedAndReturnsAsTheQueryTotalNote) {
  // With the sample search failing, this suggestion is the only source of a contender.
  suggest("0", {{"625", "Cameras"}});
  categories.script_tree_members("0", {"625"});
  market.fail_category("");  // every search without a category filter answers 404
  market.total("nikon f3", -4, "625");
  // A barcode and a fallback are both given, so either retry could happen. A failed search differs
  // from one that finds 0 listings: only the latter leads on to the next query.
  const Json answer = infer_ok({{"query", "nikon f3"}, {"gtin", kUpc}, {"fallbackQueries", {"leica"}}});
  std::size_t samples = 0;
  // Each comparison adds 1 or 0, so this counts the sample searches.
  for (const auto& request : browse_requests()) samples += request.param("limit") == "50";
  EXPECT_EQ(samples, 1u);  // neither the words nor the fallback were tried
  const std::string failure = R"(failed (404 Not Found): {"errors":[]})";
  // The first note is from the failed sample search, the second from the total of the whole query,
  // which is asked for again later and fails the same way.
  EXPECT_EQ(notes(answer), (std::vector<std::string>{"Browse API search " + failure,
                                                     "Category query total unavailable for EBAY_US: Browse API total check " + failure}));
  EXPECT_EQ(answer["contenders"][0]["category_result_total"], 0);  // a negative total counts as 0
}

}  // namespace category_inference_test_detail
}  // namespace kerbonix::ebay::categories
