// The prewarm command as the front end calls it: the marketplace names it is
// given, one entry per marketplace, and for eBay the default site's category
// copy made fresh only while an account is connected.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "ebay/categories/category_prewarm.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace prewarm_command_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;

// The message member is present even when there is no message, as null. The tests compare whole
// JSON values, so an answer that left the member out would not be equal.
Json entry(std::string_view marketplace, std::string_view status, std::optional<std::string> message = std::nullopt) {
  return Json{{"marketplace", marketplace}, {"status", status}, {"message", message ? Json(*message) : Json(nullptr)}};
}

// Member order matters: the clock is in place before the app is built, and the fake categories
// take the app's cloud, so they must come after it. Destruction runs the other way round, and the
// fake goes before the cloud it refers to.
class PrewarmCommand : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayCategories categories{app.cloud()};

  db::Pool& pool() { return *app.state().db; }
  void put(std::string_view key, const std::optional<std::string>& value) { app.put_setting(key, value); }
  // Both tables are emptied so that the next prewarm finds neither rows nor a record of when they
  // were fetched. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
  void forget_copies() {
    ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM ebay_categories"));
    ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM ebay_category_meta"));
  }
  // Going through the command's name rather than the function behind it also covers the decoding
  // of the arguments.
  Result<Json> prewarm(const Json& args) { return app.invoke("prewarm_marketplace_category_caches", args); }
  // Answers both steps of a refresh, the metadata check and the snapshot download. The nodes get
  // the ids "1" up to the count, so the default gives "1" and "2".
  void serve_tree(std::size_t count = 2) {
    categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(Json::object()));
    std::vector<Json> nodes;
    for (std::size_t i = 0; i < count; ++i) nodes.push_back(FakeEbayCategories::node(std::to_string(i + 1), "C"));
    categories.serve_snapshot(nodes);
  }
};

TEST(PrewarmMarketplaces, NamesAreTrimmedLowerCasedSortedAndUnique) {
  using List = std::optional<std::vector<std::string>>;
  struct Case {
    List given;
    std::vector<std::string> expected;
  };
  // Blank names, a no-break space included, are dropped, and a list with nothing left falls back
  // to "ebay" just like no list. Duplicates are found after trimming and lower-casing, so "eBay"
  // and " EBAY " become one. The capital É stays and sorts after "ebay" because its first byte is
  // higher than any ASCII letter.
  const std::vector<Case> cases = {
      {std::nullopt, {"ebay"}},
      {List{std::vector<std::string>{}}, {"ebay"}},
      {List{std::vector<std::string>{" ", "\u00a0\t"}}, {"ebay"}},
      {List{std::vector<std::string>{"eBay", " EBAY ", "discogs"}}, {"discogs", "ebay"}},
      {List{std::vector<std::string>{"\u00c9Bay", "ebay"}}, {"ebay", "\u00c9bay"}},  // only ASCII letters are lower-cased
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_prewarm_marketplaces(c.given), c.expected);
  }
}

TEST_F(PrewarmCommand, WithoutAConnectedAccountEbayIsOkAndNothingIsAsked) {
  // Only the exact text "true" counts as connected; a leading space or capitals are read as not
  // connected.
  for (const std::optional<std::string>& connected : {std::optional<std::string>(), std::optional<std::string>("false"),
                                                     std::optional<std::string>(" true"),
                                                     std::optional<std::string>("TRUE")}) {
    SCOPED_TRACE(connected.value_or("(missing)"));
    put("ebay_connected", connected);
    // No member, null, an empty list and a list of blanks all have to end in the same single eBay
    // entry.
    for (const Json& args : {Json::object(), Json{{"marketplaces", nullptr}}, Json{{"marketplaces", Json::array()}},
                             Json{{"marketplaces", {"  "}}}}) {
      auto answer = prewarm(args);
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, Json::array({entry("ebay", "ok")}));
    }
  }
  // Checked once after all sixteen combinations of setting and arguments, so a request made by any
  // one of them would show.
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(PrewarmCommand, OtherMarketplacesAreUnsupportedAndFollowTheirSortedPlace) {
  // The two spellings of eBay merge into one entry, and it comes first by sorting although Zalando
  // was named first. A marketplace without prewarm gets its own entry and does not fail the
  // command.
  auto answer = prewarm(Json{{"marketplaces", {"Zalando ", "eBay", " EBAY "}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::array({entry("ebay", "ok"),
                                  entry("zalando", "unsupported", "Marketplace category prewarm is not available.")}));
}

TEST_F(PrewarmCommand, AConnectedAccountWarmsTheDefaultSite) {
  put("ebay_connected", "true");
  struct Case {
    std::optional<std::string> site;
    std::string site_asked;
  };
  // The setting must be a whole number from its first character to its last: " 3" and "1 0" fall
  // back to site 0 rather than being trimmed or read in part. A plus sign is accepted, and "+100"
  // is asked for as "100".
  const std::vector<Case> cases = {{std::nullopt, "0"}, {"abc", "0"}, {" 3", "0"}, {"1 0", "0"},
                                   {"+100", "100"},      {"3", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site.value_or("(missing)"));
    put("ebay_default_site_id", c.site);
    // Several cases resolve to site 0, so the copy saved by one would still be fresh for the next
    // and no request would follow. Scripts, logged requests and saved rows are therefore cleared
    // before the new answers are scripted.
    categories.reset();
    app.cloud().clear_requests();
    forget_copies();
    serve_tree();
    auto answer = prewarm(Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json::array({entry("ebay", "ok")}));
    const auto asked = categories.requests(FakeEbayCategories::kMetaRoute);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("site_id"), c.site_asked);
  }
  // Fresh now: a second prewarm asks nothing.
  app.cloud().clear_requests();
  // The last case left site 3 as the default together with its copy, so that copy is the one found
  // fresh here.
  ASSERT_TRUE(prewarm(Json::object()));
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(PrewarmCommand, AFailedRefreshIsAnErrorEntryOnlyWithoutSavedRows) {
  put("ebay_connected", "true");
  // With no saved rows to fall back on, the failure appears in eBay's entry, with the status and
  // the body in its message. The command itself still succeeds.
  categories.script(FakeEbayCategories::kMetaRoute, FakeResponse{503, "down"});
  auto without_rows = prewarm(Json::object());
  ASSERT_TRUE(without_rows) << without_rows.error();
  EXPECT_EQ(*without_rows,
            Json::array({entry("ebay", "error", "eBay category metadata check failed (503 Service Unavailable): down")}));

  // A successful prewarm saves the rows that the second failure below falls back on.
  serve_tree();
  ASSERT_TRUE(prewarm(Json::object()));
  // Without this step the copy would still be fresh and the "ok" below could come from a prewarm
  // that never met the failing route.
  clock.advance(8 * 24h);
  categories.script(FakeEbayCategories::kMetaRoute, FakeResponse{503, "down"});
  auto with_rows = prewarm(Json::object());
  ASSERT_TRUE(with_rows) << with_rows.error();
  EXPECT_EQ(*with_rows, Json::array({entry("ebay", "ok")}));
}

TEST_F(PrewarmCommand, AnArgumentThatIsNotAListOfTextsIsRefused) {
  // A bare text is not taken as a list of one, and a number inside the list is not skipped. Either
  // one fails the whole command, unlike an unknown marketplace name, which only gets an
  // "unsupported" entry.
  for (const Json& args : {Json{{"marketplaces", "ebay"}}, Json{{"marketplaces", {1}}}}) {
    EXPECT_FALSE(prewarm(args)) << args.dump();
  }
}

}  // namespace prewarm_command_test_detail
}  // namespace kerbonix::ebay::categories
