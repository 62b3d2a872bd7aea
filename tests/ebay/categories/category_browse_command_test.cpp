// The category search and children commands as the front end calls them,
// against the fake cloud's category cache and a local copy saved at a moved
// program clock: the cloud first for a search, the local copy first while it
// is fresh for children, and the local copy (refreshed when it can be) when
// the cloud fails.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "ebay/categories/category_cache.hpp"
#include "ebay/categories/category_search.hpp"
#include "ebay/categories/category_query_helpers.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace category_browse_command_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;

api::EbayCategoryNode category(std::string id, std::string name, std::optional<std::string> parent, std::string path,
                               bool leaf = true) {
  // The level is the number of '>' signs plus one, so "Music > Records & Vinyl" is level 2. It has
  // to be worked out before the next line moves the path away.
  const std::int64_t level = static_cast<std::int64_t>(std::count(path.begin(), path.end(), '>')) + 1;
  return api::EbayCategoryNode{std::move(id), std::move(name), std::move(parent), leaf, std::move(path), level};
}

// A small music corner of the tree.
std::vector<api::EbayCategoryNode> music_tree() {
  // Tests pick nodes by position, [1], [2] and [4], so keep the order when adding to the tree.
  // "Vinyl" occurs under both roots, which lets a search cross from one to the other.
  return {
      category("11233", "Music", std::nullopt, "Music", false),
      category("176985", "Records & Vinyl", "11233", "Music > Records & Vinyl", false),
      category("176984", "Vinyl Records", "176985", "Music > Records & Vinyl > Vinyl Records"),
      category("1", "Collectibles", std::nullopt, "Collectibles", false),
      category("2", "Vinyl Toys", "1", "Collectibles > Vinyl Toys"),
  };
}

// The node as the cloud sends it and as the commands answer it; a root has an explicit null for
// its parent.
Json node_json(const api::EbayCategoryNode& node) {
  return Json{{"category_id", node.category_id}, {"name", node.name},
              {"parent_id", node.parent_id ? Json(*node.parent_id) : Json(nullptr)},
              {"leaf", node.leaf},           {"path", node.path},
              {"level", node.level}};
}

// Keeps the order of the reply, so comparing the ids also checks the sorting.
std::vector<std::string> ids_of(const Json& reply) {
  std::vector<std::string> ids;
  for (const auto& node : reply.at("categories")) ids.push_back(node.at("category_id").get<std::string>());
  return ids;
}

class CategoryBrowseCommands : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayCategories categories{app.cloud()};

  db::Pool& pool() { return *app.state().db; }
  void put(std::string_view key, const std::optional<std::string>& value) { app.put_setting(key, value); }
  // The site's copy as saved `age` ago.
  void save_copy(std::int64_t site, const std::vector<api::EbayCategoryNode>& nodes,
                 std::chrono::seconds age = 0s) {
    // The age is taken off the program clock, so a copy can be made stale without moving the
    // clock. The same moment is written to both time fields.
    const std::string at = format_timestamp_rfc3339(clock.now() - age);
    auto saved = replace_site_categories(pool(), site, nodes, CategoryMetaRow{at, at, "EBAY_US", "0", "130", 0});
    // A failed ASSERT in a helper leaves only the helper; the test goes on with the failure
    // recorded.
    ASSERT_TRUE(saved) << saved.error();
  }
  // A cloud that serves the site's snapshot as a refresh asks for it.
  void serve_refresh(const std::vector<api::EbayCategoryNode>& nodes) {
    std::vector<Json> json;
    for (const auto& node : nodes) json.push_back(node_json(node));
    // A refresh asks for the metadata first and the snapshot after it, so both routes need an
    // answer; with only one of them it would fail.
    categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(Json::object()));
    categories.serve_snapshot(json, std::nullopt, "0", "131");
  }
  Result<Json> search(Json args) { return app.invoke("search_ebay_categories", args); }
  Result<Json> children(Json args) { return app.invoke("list_ebay_category_children", args); }
  std::size_t refresh_requests() {
    // A refresh may stop after the metadata check, so both routes are counted; zero means that no
    // refresh was even begun.
    return categories.request_count(FakeEbayCategories::kMetaRoute) +
           categories.request_count(FakeEbayCategories::kSnapshotRoute);
  }
};

TEST_F(CategoryBrowseCommands, AQueryShorterThanTwoBytesAnswersEmptyWithoutAnyRequest) {
  // The length is taken after trimming, and trimming includes the no-break space. The last query
  // is 5 bytes in UTF-8, two for each no-break space and one for "b", but only 1 byte is left.
  for (const char* query : {" a ", "", "\u00a0b\u00a0"}) {
    SCOPED_TRACE(query);
    auto reply = search(Json{{"query", query}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, (Json{{"categories", Json::array()}, {"warning", nullptr}}));
  }
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(CategoryBrowseCommands, TheCloudSearchGetsTheTrimmedQueryTheClampedLimitAndTheChosenSite) {
  categories.script(FakeEbayCategories::kSearchRoute,
                    FakeEbayCategories::json_answer(Json{{"categories", Json::array()}}));
  struct Case {
    Json args;
    std::optional<std::string> stored_site;
    std::string site;
    std::string limit;
  };
  // The limit is 30 when not given and is held between 1 and 100: 0 and -4 become 1, 500 becomes
  // 100. A stored site that is empty, starts with a space or is not a number gives site 0, while
  // "+3" reads as 3. A null siteId counts as not given and leaves the stored site in force; 77
  // wins over it.
  const std::vector<Case> cases = {
      {Json{{"query", "  ab "}}, std::nullopt, "0", "30"},
      {Json{{"query", "ab"}, {"limit", 0}}, "", "0", "1"},
      {Json{{"query", "ab"}, {"limit", -4}}, " 3", "0", "1"},
      {Json{{"query", "ab"}, {"limit", 500}}, "abc", "0", "100"},
      {Json{{"query", "ab"}, {"limit", 7}, {"siteId", nullptr}}, "3", "3", "7"},
      {Json{{"query", "ab"}}, "+3", "3", "30"},
      {Json{{"query", "ab"}, {"siteId", 77}}, "3", "77", "30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump() + " with the stored site " + c.stored_site.value_or("(none)"));
    put("ebay_default_site_id", c.stored_site);
    // Clears the earlier cases' requests, so that exactly one search is expected and asked[0]
    // belongs to this case.
    app.cloud().clear_requests();
    auto reply = search(c.args);
    ASSERT_TRUE(reply) << reply.error();
    const auto asked = categories.requests(FakeEbayCategories::kSearchRoute);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("query"), "ab");
    EXPECT_EQ(asked[0].param("limit"), c.limit);
    EXPECT_EQ(asked[0].param("site_id"), c.site);
  }
}

TEST_F(CategoryBrowseCommands, TheCloudsAnswerStandsEvenWhenEmptyAndTheLocalCopyIsNotRead) {
  save_copy(0, music_tree());
  // The cloud's own warning must come through unchanged, null times included.
  const Json cloud_reply{{"categories", {node_json(music_tree()[2])}},
                         {"warning", {{"message", "cloud copy is old"}, {"saved_at", nullptr}, {"failed_at", nullptr}}}};
  categories.script(FakeEbayCategories::kSearchRoute, FakeEbayCategories::json_answer(cloud_reply));
  auto reply = search(Json{{"query", "vinyl"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, cloud_reply);

  // The saved copy has three matches for "vinyl", yet the cloud's empty list is the answer. The
  // cloud sends no warning field here, and the reply fills it in as null.
  categories.script(FakeEbayCategories::kSearchRoute,
                    FakeEbayCategories::json_answer(Json{{"categories", Json::array()}}));
  reply = search(Json{{"query", "vinyl"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Json{{"categories", Json::array()}, {"warning", nullptr}}));
  EXPECT_EQ(refresh_requests(), 0u);
}

TEST_F(CategoryBrowseCommands, AFailedCloudSearchSearchesTheRefreshedLocalCopy) {
  // No copy yet: the refresh fills it, then every word must match.
  categories.script(FakeEbayCategories::kSearchRoute, FakeResponse{502, "bad gateway"});
  serve_refresh(music_tree());
  auto reply = search(Json{{"query", "Vinyl, records!"}});
  ASSERT_TRUE(reply) << reply.error();
  // The punctuation is dropped, leaving two words that must both match, in any order and any case.
  // "Vinyl Toys" has only one of them, and the root "Music" has neither.
  EXPECT_EQ(ids_of(*reply), (std::vector<std::string>{"176985", "176984"}));  // shortest path first
  EXPECT_EQ(reply->at("warning"), Json(nullptr));
  EXPECT_EQ(categories.request_count(FakeEbayCategories::kSnapshotRoute), 1u);

  // Words also match the id; the limit cuts the ordered rows.
  reply = search(Json{{"query", "1769"}, {"limit", 1}});
  ASSERT_TRUE(reply) << reply.error();
  // "1769" is in the ids 176985 and 176984. Sorting comes before the cut, so the one with the
  // shorter path is left.
  EXPECT_EQ(ids_of(*reply), (std::vector<std::string>{"176985"}));
}

TEST_F(CategoryBrowseCommands, AFailedCloudSearchWithAFailedRefreshServesTheSavedRowsWithTheWarning) {
  // Eight days is too old to count as fresh, and no answer is scripted for the refresh, so it
  // fails and the old rows are all there is.
  save_copy(0, music_tree(), std::chrono::hours(24 * 8));
  categories.script(FakeEbayCategories::kSearchRoute, FakeResponse{500, "{}"});
  auto reply = search(Json{{"query", "vinyl"}});
  ASSERT_TRUE(reply) << reply.error();
  // The order follows the length of the path, not the root: 23 characters for "Music > Records &
  // Vinyl", 25 for "Collectibles > Vinyl Toys" and 39 for the path of 176984.
  EXPECT_EQ(ids_of(*reply), (std::vector<std::string>{"176985", "2", "176984"}));
  ASSERT_TRUE(reply->at("warning").is_object());
  EXPECT_EQ(reply->at("warning").at("message"), kCategoryRefreshFailedMessage);
  EXPECT_EQ(reply->at("warning").at("failed_at"), clock.text());

  // Words that leave no term (only punctuation or other scripts) find nothing.
  for (const char* query : {"\u65e5\u672c", "--"}) {
    reply = search(Json{{"query", query}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->at("categories"), Json::array()) << query;
    EXPECT_TRUE(reply->at("warning").is_object()) << query;
  }
  // The cloud is still asked first, and with the query as typed; splitting into words belongs to
  // the local search.
  EXPECT_EQ(categories.requests(FakeEbayCategories::kSearchRoute).back().param("query"), "--");
}

TEST_F(CategoryBrowseCommands, WithoutSavedRowsAFailedRefreshIsTheAnswer) {
  categories.script(FakeEbayCategories::kSearchRoute, FakeResponse{500, "{}"});
  categories.script(FakeEbayCategories::kMetaRoute, FakeResponse{503, "down"});
  auto reply = search(Json{{"query", "vinyl"}});
  ASSERT_FALSE(reply);
  // The error is that of the refresh, the last thing tried, and not the 500 of the search before
  // it.
  EXPECT_EQ(reply.error().message, "eBay category metadata check failed (503 Service Unavailable): down");
}

TEST_F(CategoryBrowseCommands, AFreshCopyAnswersChildrenWithoutAnyRequest) {
  // The copy is saved for site 3 alone, so the stored default site must be what leads the command
  // to it.
  save_copy(3, music_tree(), std::chrono::hours(24 * 6));
  put("ebay_default_site_id", "3");
  struct Case {
    Json args;
    std::vector<std::string> ids;
  };
  // A missing, blank or null parent means the roots. They come by name, "Collectibles" before
  // "Music", though the tree lists Music first.
  const std::vector<Case> cases = {
      {Json::object(), {"1", "11233"}},  // the roots, by name
      {Json{{"parentId", "  "}}, {"1", "11233"}},
      {Json{{"parentId", nullptr}}, {"1", "11233"}},
      {Json{{"parentId", " 11233 "}}, {"176985"}},
      {Json{{"parentId", "176984"}}, {}},  // a leaf: nothing, and still no request
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = children(c.args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(ids_of(*reply), c.ids);
    EXPECT_EQ(reply->at("warning"), Json(nullptr));
  }
  // Even the leaf's empty list is a full answer from a fresh copy, and does not send the command
  // to the cloud.
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(CategoryBrowseCommands, AStaleOrMissingCopyAsksTheCloudForChildren) {
  const Json cloud_reply{{"categories", {node_json(music_tree()[1])}}, {"warning", nullptr}};
  categories.script(FakeEbayCategories::kChildrenRoute, FakeEbayCategories::json_answer(cloud_reply));
  // Nothing is saved yet, so the question for the roots has to go to the cloud.
  auto reply = children(Json{{"parentId", " "}, {"siteId", 0}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, cloud_reply);

  save_copy(0, music_tree(), std::chrono::hours(24 * 8));
  reply = children(Json{{"parentId", "11233"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, cloud_reply);
  const auto asked = categories.requests(FakeEbayCategories::kChildrenRoute);
  // The count is what proves that the cloud was asked: the stale copy holds the same child of
  // 11233, so the second reply would look alike from either source.
  ASSERT_EQ(asked.size(), 2u);
  // The roots are asked for with an empty parent_id, the blank argument having been trimmed.
  EXPECT_EQ(asked[0].param("parent_id"), "");
  EXPECT_EQ(asked[1].param("parent_id"), "11233");
  // A stale copy alone does not start a refresh; that waits until the cloud has failed to answer.
  EXPECT_EQ(refresh_requests(), 0u);
}

TEST_F(CategoryBrowseCommands, AFailedCloudGivesTheLocalChildrenAfterARefresh) {
  // The copy has to be stale, since a fresh one would answer before the cloud could fail.
  save_copy(0, music_tree(), std::chrono::hours(24 * 8));
  categories.script(FakeEbayCategories::kChildrenRoute, FakeResponse{500, "{}"});
  // The refresh fails: the saved rows stand in, with the warning.
  auto reply = children(Json{{"parentId", "1"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(ids_of(*reply), (std::vector<std::string>{"2"}));
  ASSERT_TRUE(reply->at("warning").is_object());
  EXPECT_EQ(reply->at("warning").at("message"), kCategoryRefreshFailedMessage);

  // Past the failure window the refresh succeeds and its rows are read.
  clock.advance(std::chrono::seconds(kCategoryRefreshFailureSeconds + 1));
  auto renamed = music_tree();
  // Node 4 is "Vinyl Toys", the only child of "1". The new name is found only in the served
  // snapshot, so seeing it proves that the refreshed rows were read.
  renamed[4].name = "Designer Toys";
  serve_refresh(renamed);
  reply = children(Json{{"parentId", "1"}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->at("categories").size(), 1u);
  EXPECT_EQ(reply->at("categories")[0].at("name"), "Designer Toys");
  EXPECT_EQ(reply->at("warning"), Json(nullptr));
}

// The local search matches "%" and "_" in a word as themselves.
TEST_F(CategoryBrowseCommands, LikeWildcardsInAWordMatchLiterally) {
  // Each special character has a decoy beside it. Read as a wildcard, "50%" would also find "500
  // parts" and "a_b" would find "axb". Read as an escape, the backslash in "k\s" would vanish and
  // leave "ks", which is in "backslash".
  save_copy(0, {category("10", "50% off", std::nullopt, "50% off"), category("11", "500 parts", std::nullopt, "500 parts"),
                category("12", "a_b", std::nullopt, "a_b"), category("13", "axb", std::nullopt, "axb"),
                category("14", "back\\slash", std::nullopt, "back\\slash"), category("15", "backslash", std::nullopt, "backslash")});
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> ids;
  };
  // "50" alone is also in "500 parts", but "off" is not, so the two words together leave only 10.
  const std::vector<Case> cases = {
      {{"50%"}, {"10"}},
      {{"a_b"}, {"12"}},
      {{"k\\s"}, {"14"}},
      {{"50", "off"}, {"10"}},
      {{"OFF"}, {"10"}},  // ASCII case ignored in names and paths
  };
  for (const auto& c : cases) {
    // This calls the local search directly with ready-made words, because the command would strip
    // punctuation from a query before it got here.
    auto found = search_cached_categories(pool(), 0, c.words, 30);
    ASSERT_TRUE(found) << found.error();
    std::vector<std::string> ids;
    for (const auto& node : *found) ids.push_back(node.category_id);
    EXPECT_EQ(ids, c.ids) << c.words.front();
  }
}

}  // namespace category_browse_command_test_detail
}  // namespace kerbonix::ebay::categories
