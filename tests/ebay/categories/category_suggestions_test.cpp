// eBay's Taxonomy category suggestions and the pieces the inference builds on
// them: a suggestion as a category node, the chunked request fan-out, the
// candidate categories, and the suggestions command against the fake cloud
// (kept replies, the stand-in after a 5xx answer, failures per tree).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ebay/categories/candidate_gathering.hpp"
#include "ebay/categories/category_suggestions.hpp"
#include "ebay/categories/category_total_fanouts.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace category_suggestions_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeEbayTaxonomySuggestions;
using kerbonix::testing::FakeResponse;
using Suggestion = FakeEbayTaxonomySuggestions::Suggestion;

// Id and name go in untrimmed, so a case can hand over blanks and check that the conversion strips
// them. The strings and the ancestor list are taken by value and moved in. The last member stays
// unset, so no case here depends on it.
api::TaxonomyCategorySuggestion suggestion_of(std::string id, std::string name,
                                              std::optional<std::vector<api::TaxonomyCategoryAncestor>> ancestors) {
  return api::TaxonomyCategorySuggestion{{std::move(id), std::move(name)}, std::move(ancestors), std::nullopt};
}

TEST(TaxonomySuggestionNode, AncestorsGiveParentLevelAndPath) {
  using A = api::TaxonomyCategoryAncestor;
  struct Case {
    const char* name;
    api::TaxonomyCategorySuggestion suggestion;
    // An empty optional means that the suggestion gives no node at all, which is what a blank id
    // or a blank name must lead to.
    std::optional<api::EbayCategoryNode> node;
  };
  // Ancestors arrive nearest first, so the path is built in reverse and the first usable id is the
  // parent: 111 then 625 gives parent 111, path "Electronics > Cameras > Digital Cameras" and
  // level 3, two ancestors plus the node itself. Level and path are counted apart. In the second
  // case the ids "0", "9" (its own) and the missing one do not count, so the level is 1 with no
  // parent, yet "Self" and "Root" still stand in the path and only the blank name falls out.
  const std::vector<Case> cases = {
      {"two ancestors, parent first",
       suggestion_of(" 31388 ", " Digital Cameras ", std::vector<A>{{"111", "Cameras"}, {"625", "Electronics"}}),
       api::EbayCategoryNode{"31388", "Digital Cameras", "111", true, "Electronics > Cameras > Digital Cameras", 3}},
      {"a 0 id and its own id are not ancestors, their names stay in the path",
       suggestion_of("9", "Phones", std::vector<A>{{"0", "Root"}, {" 9 ", "Self"}, {std::nullopt, " "}}),
       api::EbayCategoryNode{"9", "Phones", std::nullopt, true, "Self > Root > Phones", 1}},
      {"no ancestors", suggestion_of("5", "Toys", std::nullopt),
       api::EbayCategoryNode{"5", "Toys", std::nullopt, true, "Toys", 1}},
      {"an empty name", suggestion_of("5", "  ", std::nullopt), std::nullopt},
      {"an empty id", suggestion_of("", "Toys", std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taxonomy_suggestion_to_category_node(c.suggestion), c.node) << c.name;
  }
}

TEST(ChunkedRequestFanout, FourAtATimeInKeyOrderAndAThrowingTaskIsAFailedEntry) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  // Holds, for each task, how many tasks had ended when it began; -1 would show a task that never
  // ran. Each task writes only its own slot, so the vector needs no lock.
  std::vector<int> finished_before_start(5, -1);
  auto answers = run_chunked_request_fanout<int>(5, [&](std::size_t i) -> Result<int> {
    finished_before_start[i] = finished.load();
    const int now = ++running;
    int seen = most.load();
    // Raises the recorded peak to this task's count without a lock. A failed exchange reloads seen
    // with the current peak, so the loop ends as soon as another task has recorded an equal or
    // higher number.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // The pause makes tasks of one chunk overlap. Without it each could end before the next
    // starts, and the peak would say nothing about the limit of four.
    std::this_thread::sleep_for(20ms);
    // Both counters are updated before the throw and the error return below, so tasks 1 and 2
    // count as ended too. Otherwise the fifth task could not see 4 finished.
    --running;
    ++finished;
    if (i == 1) throw std::runtime_error("boom");
    if (i == 2) return fail(ErrorKind::remote, "no total");
    return static_cast<int>(i) * 10;
  });
  // Failures keep their place: five tasks give five entries, and entry i belongs to task i,
  // whatever order they ended in.
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(*answers[0], 0);
  // An exception becomes an error entry whose text gets the fan-out's prefix, while an error that
  // the task returns itself comes through word for word, as entry 2 shows. Neither stops the
  // remaining tasks.
  EXPECT_EQ(answers[1].error().message, std::string(kFanoutTaskEndedPrefix) + "boom");
  EXPECT_EQ(answers[2].error().message, "no total");
  EXPECT_EQ(*answers[3], 30);
  EXPECT_EQ(*answers[4], 40);
  EXPECT_LE(most.load(), 4);
  EXPECT_EQ(finished_before_start[4], 4);  // the fifth waits for the whole first chunk
  // With no tasks the callable is not needed and the answer is an empty list, not an error.
  EXPECT_TRUE(run_chunked_request_fanout<int>(0, [](std::size_t) -> Result<int> { return 1; }).empty());
}

TEST(CategoryCandidateIds, SuggestionsFirstThenTheMostCountedSampledCategories) {
  std::map<std::string, api::CategoryBrowseCount> counts;
  // Counts rise with the id: "100" has 1, "101" has 2, up to "111" with 12.
  for (int i = 0; i < 12; ++i) counts[std::to_string(100 + i)].count = static_cast<std::uint64_t>(i + 1);
  counts["99"].count = 50;
  counts["1234"].count = 50;  // ties go by the bytes of the id: "1234" before "99"
  const std::vector<api::TaxonomyCategorySuggestion> suggestions = {
      suggestion_of(" 7 ", "A", std::nullopt), suggestion_of("111", "B", std::nullopt),
      suggestion_of(" ", "blank", std::nullopt), suggestion_of("8", "C", std::nullopt)};
  // Goes in already holding an entry for 7 and is extended by the call, so the checks below can
  // tell kept entries from added ones.
  std::map<std::string, std::string> marketplaces{{"7", "EBAY_MOTORS_US"}};
  const auto ids = build_category_candidate_ids(suggestions, counts, marketplaces, "EBAY_US");
  // The blank suggestion is dropped and " 7 " is trimmed. Then come the sampled ids by falling
  // count: 1234 and 99 with 50 each, 111 with 12 skipped because it was suggested already, then
  // 110, 109 and 108 with 11, 10 and 9. The list stops there at eight ids, so 107 with 8 is left
  // out.
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "111", "8", "1234", "99", "110", "109", "108"}));
  EXPECT_EQ(marketplaces.at("7"), "EBAY_MOTORS_US");
  EXPECT_EQ(marketplaces.at("100"), "EBAY_US");  // every sampled id is mapped, also one left out
  // An id that was only suggested and not sampled gets no marketplace entry, so a reader of the
  // map must expect a missing key.
  EXPECT_EQ(marketplaces.count("8"), 0u);
}

// Runs the command through the app against a scripted cloud. Members are built in the order they
// are declared: the clock stands before the app exists, and the category fake needs the app's
// cloud, so it has to stay last.
class CategorySuggestionsCommand : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayCategories cloud{app.cloud()};

  void SetUp() override {
    // The command has to learn the tree id before it can ask for suggestions. This reply names
    // tree "0", the same id that route() is built from; the two must be changed together.
    cloud.script(FakeEbayCategories::kDefaultTreeRoute,
                 FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
  }
  db::Pool& pool() { return *app.state().db; }
  std::string route() { return FakeEbayTaxonomySuggestions::suggestions_route("0"); }
  Result<Json> suggestions(Json args) { return app.invoke("get_ebay_category_suggestions", args); }
  // Keeps the order of the answer, so comparing with a list also checks the ranking.
  std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& node : answer["categories"]) out.push_back(node["category_id"]);
    return out;
  }
};

TEST_F(CategorySuggestionsCommand, ShortQueriesAnswerEmptyWithoutAsking) {
  for (const char* query : {"a", "   ", ""}) {
    auto answer = suggestions({{"query", query}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (Json{{"categories", Json::array()}, {"warning", nullptr}})) << query;
  }
  // Looks at the requests of every route, so not even the category tree was looked up for these
  // queries.
  EXPECT_TRUE(app.cloud().requests().empty());
}

TEST_F(CategorySuggestionsCommand, RepliesAreKeptSixHoursAndStandInAfterA5xxOnly) {
  std::vector<Suggestion> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({std::to_string(1000 + i), "Name " + std::to_string(i)});
  // Entry 3 repeats the id of entry 0, so 1003 does not occur in the reply at all.
  twelve[3] = {"1000", "a repeat"};
  cloud.script(route(), FakeEbayTaxonomySuggestions::suggestions_answer(twelve));
  auto first = suggestions({{"query", " Nikon F3 "}, {"siteId", 0}});
  ASSERT_TRUE(first) << first.error();
  // Nine ids, not ten: the reply is cut to its first ten entries before repeats go. Entries 0 to 9
  // hold 1000 twice, and 1010 does not move up to fill the gap.
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"1000", "1001", "1002", "1004", "1005", "1006", "1007", "1008",
                                                   "1009"}));
  const auto asked = cloud.requests(route());
  ASSERT_EQ(asked.size(), 1u);
  // The query is trimmed before it is percent-encoded, so the blanks around "Nikon F3" are not
  // sent.
  EXPECT_EQ(asked[0].query, "q=Nikon%20F3");
  // The whole reply is kept, all twelve.
  auto sandbox = api::read_ebay_sandbox_setting(pool());
  ASSERT_TRUE(sandbox);
  auto kept = sources::pipeline::read_source_api_cache(pool(), "ebay",
                                                       taxonomy_suggestions_cache_key("0", *sandbox, "Nikon F3"));
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(Json::parse(**kept)["categorySuggestions"].size(), 12u);

  // The same words without the outer blanks find the kept reply, since the key is built from the
  // trimmed query; the request count stays at 1.
  ASSERT_TRUE(suggestions({{"query", "Nikon F3"}, {"siteId", 0}}));
  EXPECT_EQ(cloud.request_count(route()), 1u);

  // Seven hours is past the six-hour limit, so the route is asked again and the count goes to 2.
  // The old row is still there, and the 503 makes the command answer from it.
  clock.advance(7h);
  cloud.script(route(), FakeResponse{503, "busy"});
  auto stale = suggestions({{"query", "Nikon F3"}, {"siteId", 0}});
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ(ids(*stale), ids(*first));
  EXPECT_EQ(cloud.request_count(route()), 2u);

  // The old row is still on hand, but a 404 is passed on as an error and not covered up by it.
  cloud.script(route(), FakeResponse{404, "gone"});
  auto missing = suggestions({{"query", "Nikon F3"}, {"siteId", 0}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Taxonomy API get_category_suggestions failed (404 Not Found): gone");
  cloud.script(route(), FakeResponse{503, "busy"});
  // No reply was kept for this query, so after the same 503 there is nothing to stand in and the
  // error comes through.
  auto busy = suggestions({{"query", "Leica M6"}, {"siteId", 0}});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "Taxonomy API get_category_suggestions failed (503 Service Unavailable): busy");
}

TEST_F(CategorySuggestionsCommand, AKeptReplyThatDoesNotReadIsAskedAgain) {
  auto sandbox = api::read_ebay_sandbox_setting(pool());
  ASSERT_TRUE(sandbox);
  // The row is written under the very key the command will look up, and the clock does not move
  // after it. The new request therefore comes from the unreadable text, not from a missing or
  // outdated row.
  ASSERT_TRUE(sources::pipeline::upsert_source_api_cache(pool(), "ebay",
                                                         taxonomy_suggestions_cache_key("0", *sandbox, "Nikon F3"),
                                                         "not json"));
  cloud.script(route(), FakeEbayTaxonomySuggestions::suggestions_answer({{"625", "Cameras"}}));
  auto answer = suggestions({{"query", "Nikon F3"}, {"siteId", 0}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ids(*answer), std::vector<std::string>{"625"});
  EXPECT_EQ(cloud.request_count(route()), 1u);
}

TEST_F(CategorySuggestionsCommand, TheSiteComesFromTheArgumentOrTheSetting) {
  cloud.script(route(), FakeEbayTaxonomySuggestions::suggestions_answer({{"625", "Cameras"}}));
  struct Case {
    const char* name;
    Json args;
    std::optional<std::string> site_setting;
    std::optional<std::string> marketplace_setting;
    std::string marketplace;
  };
  // Only text that reads as a number counts as a site: "3" and "+3" give EBAY_GB, while " 3" is
  // not trimmed and ends at EBAY_US. Site 999 leads to no marketplace of its own, so the
  // marketplace setting decides. A null siteId is treated like an absent one.
  const std::vector<Case> cases = {
      {"setting with a blank in front", {}, " 3", std::nullopt, "EBAY_US"},
      {"setting 3", {}, "3", std::nullopt, "EBAY_GB"},
      {"setting +3", {}, "+3", std::nullopt, "EBAY_GB"},
      {"site 999 and the marketplace setting", {{"siteId", 999}}, std::nullopt, "EBAY_DE", "EBAY_DE"},
      {"null site", {{"siteId", nullptr}}, std::nullopt, std::nullopt, "EBAY_US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : {std::pair{"ebay_default_site_id", c.site_setting},
                                     std::pair{"ebay_default_marketplace_id", c.marketplace_setting}}) {
      if (value) {
        ASSERT_TRUE(services::write_setting_value(pool(), key, *value));
      } else {
        // Settings live on in the database from case to case. Without the delete, the null-site
        // case would still find EBAY_DE from the case before it.
        ASSERT_TRUE(services::delete_setting_value(pool(), key));
      }
    }
    app.cloud().clear_requests();
    auto sandbox = api::read_ebay_sandbox_setting(pool());
    ASSERT_TRUE(sandbox);
    const CacheKeys keys = build_category_tree_identity_cache_keys(ebay_environment_word(*sandbox), c.marketplace);
    // Drops the tree identity kept for this marketplace. EBAY_US and EBAY_GB each occur twice in
    // the cases, and the second time a kept identity would answer without the request that is
    // checked below.
    ASSERT_TRUE(services::delete_setting_value(pool(), keys.key));
    ASSERT_TRUE(services::delete_setting_value(pool(), keys.updated_at_key));
    Json args = c.args;
    // A case without arguments holds a null Json, which turns into an object on this assignment.
    // The case name makes each query different, so no case is answered from suggestions kept by
    // another.
    args["query"] = std::string("camera ") + c.name;
    auto answer = suggestions(args);
    ASSERT_TRUE(answer) << answer.error();
    const auto asked = cloud.requests(FakeEbayCategories::kDefaultTreeRoute);
    ASSERT_EQ(asked.size(), 1u);
    // The marketplace is read from the tree request because each case gets tree "0" back, so the
    // suggestions route looks the same for all of them.
    EXPECT_EQ(asked[0].param("marketplace_id"), c.marketplace);
  }
}

}  // namespace category_suggestions_test_detail
}  // namespace kerbonix::ebay::categories
