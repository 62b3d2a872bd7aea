// The local category copy of a site against the fake cloud's category cache,
// on a moved program clock: a download in pages, a fresh copy read without a
// request, a stale copy the cloud still holds renewing only its meta row, a
// copy replaced on the cloud, a failed refresh remembered for 900 seconds, and
// one download when two refreshes of a site meet.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/pool_statements.hpp"
#include "ebay/categories/category_cache.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace category_cache_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;
using Warning = api::EbayCategoryRefreshWarning;

// Runs the category cache through one fixture and judges it by what is left behind: the rows of
// ebay_categories and ebay_category_meta, the settings that remember a failure, and the number of
// requests per route. A test scripts the meta answer, adds a snapshot where a download should
// follow, then calls ensure; one that needs a saved copy seeds it through the same code and moves
// the clock to age it. Status comparison, parent lookups, marketplace choice and URL building are
// checked by direct calls. Cases looped inside one test share a database, so they reset, replace
// or sidestep what the case before left.
std::vector<Json> numbered_nodes(std::size_t count) {
  std::vector<Json> nodes;
  for (std::size_t i = 0; i < count; ++i) {
    nodes.push_back(FakeEbayCategories::node(std::to_string(1000 + i), "Category " + std::to_string(i)));
  }
  return nodes;
}

// Leaves the tree and version keys out when they are nullopt, so a test can tell an absent version
// from a blank one such as " ". The count is written even when it is 0.
Json meta_json(std::optional<std::string> tree, std::optional<std::string> version, std::int64_t node_count,
               bool available = true) {
  Json meta{{"available", available}, {"node_count", node_count}};
  if (tree) meta["category_tree_id"] = *tree;
  if (version) meta["category_tree_version"] = *version;
  return meta;
}

// The member order matters: the clock is in place before the app is built, and the fake needs the
// app's cloud to attach to. Destruction runs the other way round, so the clock outlives the app.
class CategoryCache : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbayCategories categories{app.cloud()};

  db::Pool& pool() { return *app.state().db; }
  // Runs on the caller's thread and returns three outcomes: an error, success without a warning,
  // or success with a warning about saved rows being served.
  Result<std::optional<Warning>> ensure(std::int64_t site = 0, bool force = false) {
    return ensure_category_cache_fresh(app.state(), site, force);
  }
  // Reads the first column of the first row. A NULL gives "<null>" and an empty result "<no row>",
  // so neither can pass for an empty text. A failed query is recorded as a test failure and also
  // returns "<no row>", so the test goes on.
  std::string text(const std::string& sql) {
    auto row = db::pool_query_one(pool(), sql);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  std::size_t meta_requests() { return categories.request_count(FakeEbayCategories::kMetaRoute); }
  std::size_t snapshot_requests() { return categories.request_count(FakeEbayCategories::kSnapshotRoute); }
  // Counts the requests of the whole fake cloud, not only those of the two category routes, so a
  // stray call elsewhere shows up too.
  std::size_t cloud_requests() { return app.cloud().request_count(); }

  // A site copy of `count` nodes of tree 0, version 130, saved at the clock's
  // time; the fake is left unscripted and its requests forgotten.
  void seed(std::size_t count = 3, std::int64_t site = 0) {
    // The count of 0 does not matter here, as a site without rows is downloaded whatever the meta
    // answer says about its copy.
    categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta_json("0", "130", 0)));
    categories.serve_snapshot(numbered_nodes(count), std::nullopt, "0", "130");
    auto done = ensure(site);
    // In a helper, ASSERT leaves only the helper. A test whose seed fails is marked failed but
    // still runs its remaining lines.
    ASSERT_TRUE(done) << done.error();
    // Both records are cleared so that later counts start at 0. A test that expects another
    // request after this has to script its route again.
    categories.reset();
    app.cloud().clear_requests();
  }
};

// 2500 nodes at 1000 a page take the offsets 0, 1000 and 2000. The third page brings the last 500,
// and no fourth is asked for.
TEST_F(CategoryCache, AnEmptySiteDownloadsEveryPageAndStoresTheTree) {
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer({{"available", false}}));
  // The tree id is given with blanks around it; the meta row below must hold the trimmed "0".
  categories.serve_snapshot(numbered_nodes(2500), std::nullopt, " 0 ", "130");
  auto done = ensure();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, std::nullopt);

  const auto pages = categories.requests(FakeEbayCategories::kSnapshotRoute);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].query, "site_id=0&marketplace_id=EBAY_US&limit=1000&offset=0");
  EXPECT_EQ(pages[1].param("offset"), "1000");
  EXPECT_EQ(pages[2].param("offset"), "2000");
  EXPECT_EQ(pages[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_TRUE(pages[0].header("X-EBAY-Sandbox"));
  EXPECT_EQ(categories.requests(FakeEbayCategories::kMetaRoute).at(0).query, "site_id=0&marketplace_id=EBAY_US");

  EXPECT_EQ(text("SELECT COUNT(*) FROM ebay_categories WHERE site_id = 0"), "2500");
  // Id 3499 is the last node, 1000 + 2499, so finding it proves that the third page was stored. In
  // SQLite a NULL operand makes the whole || chain NULL, hence the IFNULL around parent_id.
  EXPECT_EQ(text("SELECT name || '|' || IFNULL(parent_id, 'null') || '|' || leaf || '|' || path || '|' || level "
                 "FROM ebay_categories WHERE category_id = '3499'"),
            "Category 2499|null|1|Category 2499|1");
  // The meta answer carried no date, so both updated_at and checked_at take the program clock's
  // time.
  EXPECT_EQ(text("SELECT updated_at || ' ' || checked_at || ' ' || marketplace_id || ' ' || category_tree_id || ' ' "
                 "|| category_tree_version || ' ' || row_count FROM ebay_category_meta WHERE site_id = 0"),
            clock.text() + " " + clock.text() + " EBAY_US 0 130 2500");
  auto status = read_category_cache_status(pool(), 0);
  ASSERT_TRUE(status) << status.error();
  // category_count is the number of stored rows and row_count the number noted in the meta row;
  // after a download the two agree.
  EXPECT_EQ(status->category_count, 2500);
  EXPECT_EQ(status->row_count, 2500);
  EXPECT_EQ(status->updated_at, clock.text());
}

// A total of 0 stops after one full page. With 1500 nodes and a reported 5000, the second page
// brings 500 and the third comes back empty, which ends the loop although the total was never
// reached.
TEST_F(CategoryCache, PagingEndsAtAnEmptyPageOrAtTheReportedTotal) {
  struct Case {
    const char* name;
    std::size_t nodes;
    std::optional<std::int64_t> total;
    std::size_t pages;
    std::string failure;  // empty: the rows are stored
  };
  const std::vector<Case> cases = {
      {"total 0 after a full first page", 1000, 0, 1, ""},
      {"a total larger than the nodes", 1500, 5000, 3, ""},
      {"nothing at all", 0, 10, 1, "eBay did not return any categories."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake still holds the scripts and requests of the case before, which would spoil the page
    // count.
    categories.reset();
    app.cloud().clear_requests();
    categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(Json::object()));
    categories.serve_snapshot(numbered_nodes(c.nodes), c.total);
    // Force is needed because the first case leaves site 7 with a fresh copy, which would
    // otherwise be read without a request. It also keeps the last case an error, although rows
    // from the second are still saved.
    auto done = ensure(7, true);
    EXPECT_EQ(snapshot_requests(), c.pages);
    if (c.failure.empty()) {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(text("SELECT COUNT(*) FROM ebay_categories WHERE site_id = 7"), std::to_string(c.nodes));
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.failure);
    }
  }
}

TEST_F(CategoryCache, TheMetaWarningWinsOverPageWarnings) {
  // The failed_at value "x" exists only in the meta warning, so the check below shows that a
  // warning is taken whole and not mixed from both sources.
  const Json meta_warning{{"message", "meta says"}, {"saved_at", nullptr}, {"failed_at", "x"}};
  const Json page{{"categories", {FakeEbayCategories::node("1", "A")}},
                  {"total", 1},
                  {"warning", {{"message", "page says"}}}};
  for (const bool meta_has_one : {true, false}) {
    SCOPED_TRACE(meta_has_one);
    Json meta{{"available", false}};
    if (meta_has_one) meta["warning"] = meta_warning;
    categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta));
    categories.script(FakeEbayCategories::kSnapshotRoute, FakeEbayCategories::json_answer(page));
    // The first round stores a fresh copy for site 0, so without force the second would send
    // nothing and see no page warning.
    auto done = ensure(0, true);
    ASSERT_TRUE(done) << done.error();
    // The line before tests the Result, this one the optional inside it; both must hold before the
    // warning is read.
    ASSERT_TRUE(*done);
    EXPECT_EQ((*done)->message, meta_has_one ? "meta says" : "page says");
    EXPECT_EQ((*done)->failed_at, meta_has_one ? std::optional<std::string>("x") : std::nullopt);
  }
}

TEST_F(CategoryCache, AFreshCopyIsReadWithoutAnyRequest) {
  seed();
  const std::size_t before = cloud_requests();
  // One second short of seven days still counts as fresh. The next test advances by exactly seven
  // days and finds the copy stale.
  clock.advance(7 * 24h - 1s);
  auto done = ensure();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, std::nullopt);
  EXPECT_EQ(cloud_requests(), before);
}

TEST_F(CategoryCache, AStaleCopyTheCloudStillHoldsRenewsOnlyItsMetaRow) {
  seed(3);
  // Leftovers of an earlier failure. Its time lies far back, so it does not hold the refresh off,
  // and the success must delete both settings.
  ASSERT_TRUE(services::write_setting_value(pool(), category_refresh_error_key(0), "old"));
  ASSERT_TRUE(services::write_setting_value(pool(), category_refresh_failed_at_key(0), "2000-01-01T00:00:00Z"));
  // A marker in the saved rows: a download would write "Category 0" back over it.
  ASSERT_TRUE(db::pool_execute(pool(), "UPDATE ebay_categories SET name = 'Kept' WHERE category_id = '1000'"));
  clock.advance(7 * 24h);
  // The padded id and version must still match the saved "0" and "130". The node_count of 0 makes
  // the cloud's total of 3 stand in for it; without either count the copy would not be taken as
  // current.
  Json meta = meta_json(" 0 ", "130 ", 0);
  meta["total"] = 3;
  // A blank refreshed_at is passed over, and updated_at, trimmed, becomes the row's checked_at.
  meta["refreshed_at"] = "  ";
  meta["updated_at"] = " 2026-03-10T00:00:00Z ";
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta));
  auto done = ensure();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(snapshot_requests(), 0u);
  EXPECT_EQ(text("SELECT name FROM ebay_categories WHERE category_id = '1000'"), "Kept");
  // The two times part here: updated_at is the program clock at the renewal, which makes the copy
  // fresh again, while checked_at is the date the cloud reported.
  EXPECT_EQ(text("SELECT updated_at || ' ' || checked_at || ' ' || category_tree_id || ' ' || category_tree_version "
                 "|| ' ' || row_count FROM ebay_category_meta WHERE site_id = 0"),
            clock.text() + " 2026-03-10T00:00:00Z 0 130 3");
  EXPECT_EQ(setting(category_refresh_error_key(0)), std::nullopt);
  EXPECT_EQ(setting(category_refresh_failed_at_key(0)), std::nullopt);
}

TEST_F(CategoryCache, ACopyReplacedOnTheCloudIsDownloadedAgain) {
  seed(3);
  clock.advance(8 * 24h);
  // The saved copy is version 130, so 131 alone is enough to call for a download.
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta_json("0", "131", 2)));
  categories.serve_snapshot({FakeEbayCategories::node("5", "New"), FakeEbayCategories::node("6", "Newer", "5")});
  auto done = ensure();
  ASSERT_TRUE(done) << done.error();
  // The seeded ids 1000 to 1002 must be gone: the new tree replaces the site's rows and is not
  // merged into them.
  EXPECT_EQ(text("SELECT group_concat(category_id) FROM ebay_categories WHERE site_id = 0"), "5,6");
  EXPECT_EQ(text("SELECT category_tree_version || ' ' || row_count FROM ebay_category_meta WHERE site_id = 0"),
            "131 2");
}

// Calls the comparison directly. With versions on both sides, id and version decide and the counts
// may differ, as 3 against 9 in the first case. Without versions the counts must agree, and a
// version on one side only never matches.
TEST_F(CategoryCache, TheCloudHoldsTheLocalTreeOnlyWhenIdsVersionsOrCountsAgree) {
  struct Case {
    const char* name;
    CategoryCacheStatus status;
    Json meta;
    bool current;
  };
  const CategoryCacheStatus versioned{"t", "0", "130", 3, 3};
  // Three stored rows but a row_count of 5, so the cases can tell which of the two is compared: a
  // cloud count of 5 matches and 3 does not. In the last case row_count is 0, and the 4 stored
  // rows are compared instead.
  const CategoryCacheStatus unversioned{"t", "0", std::nullopt, 3, 5};
  const std::vector<Case> cases = {
      {"same id and version", versioned, meta_json("0", " 130", 9), true},
      {"not available", versioned, meta_json("0", "130", 9, false), false},
      {"no rows", CategoryCacheStatus{"t", "0", "130", 0, 3}, meta_json("0", "130", 9), false},
      {"no cloud count", versioned, meta_json("0", "130", 0), false},
      {"another tree", versioned, meta_json("1", "130", 9), false},
      {"a version on one side only", versioned, meta_json("0", " ", 3), false},
      {"no versions, meta count equals row_count", unversioned, meta_json("0", std::nullopt, 5), true},
      {"no versions, another count", unversioned, meta_json("0", std::nullopt, 3), false},
      {"no versions, total stands in", CategoryCacheStatus{"t", "0", std::nullopt, 4, 0},
       Json{{"available", true}, {"total", 4}, {"category_tree_id", "0"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Going through the text and the parser tests the meta as the cloud would send it, including
    // the blank in " 130".
    auto meta = api::parse_cloud_category_meta_response(c.meta.dump());
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(is_local_category_cache_current(c.status, *meta), c.current);
  }
}

TEST_F(CategoryCache, AFailedRefreshServesSavedRowsWithAWarningFor900Seconds) {
  seed(3);
  // Taken before the clock moves: the warning must name the time the rows were saved, and
  // failed_at the later time of the failed check.
  const std::string saved_at = clock.text();
  clock.advance(8 * 24h);
  categories.script(FakeEbayCategories::kMetaRoute, FakeResponse{503, "down"});
  const std::string failed_at = clock.text();
  const Warning expected{std::string(kCategoryRefreshFailedMessage), saved_at, failed_at};

  auto first = ensure();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(setting(category_refresh_error_key(0)),
            "eBay category metadata check failed (503 Service Unavailable): down");
  EXPECT_EQ(setting(category_refresh_failed_at_key(0)), failed_at);
  EXPECT_EQ(text("SELECT COUNT(*) FROM ebay_categories WHERE site_id = 0"), "3");

  // 899 seconds after the failure the warning is repeated from the settings with its first
  // failed_at, and the meta count stays at 1.
  clock.advance(899s);
  auto again = ensure();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, expected);
  EXPECT_EQ(meta_requests(), 1u);

  // With force the failure stays a failure, and is remembered all the same.
  auto forced = ensure(0, true);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().message, "eBay category metadata check failed (503 Service Unavailable): down");
  EXPECT_EQ(meta_requests(), 2u);

  // Exactly 900 seconds after the forced failure the cloud is asked again, so the limit itself no
  // longer holds a refresh back. The matching version then needs no snapshot.
  clock.advance(900s);
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta_json("0", "130", 3)));
  auto recovered = ensure();
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(*recovered, std::nullopt);
  EXPECT_EQ(meta_requests(), 3u);
  EXPECT_EQ(setting(category_refresh_error_key(0)), std::nullopt);
  EXPECT_EQ(setting(category_refresh_failed_at_key(0)), std::nullopt);
}

// With no rows to serve, a failure is an error. It is remembered only if it reads as a rate limit,
// by its status or by a code in its body, as the 500 with ERR_RATE_LIMITED shows.
TEST_F(CategoryCache, WithoutSavedRowsOnlyARateLimitedFailureIsRemembered) {
  struct Case {
    FakeResponse reply;
    std::string failure;
    bool remembered;
  };
  const std::vector<Case> cases = {
      {FakeResponse{429, "slow down"}, "eBay category metadata check failed (429 Too Many Requests): slow down", true},
      {FakeResponse{500, R"({"code":"ERR_RATE_LIMITED"})"},
       R"(eBay category metadata check failed (500 Internal Server Error): {"code":"ERR_RATE_LIMITED"})", true},
      {FakeResponse{500, "broken"}, "eBay category metadata check failed (500 Internal Server Error): broken", false},
      {FakeResponse{200, "not json"}, "error decoding response body", false},
  };
  // Each case gets a site of its own, 21 onwards, so that a failure remembered for one cannot
  // answer for the next.
  std::int64_t site = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ++site;
    categories.script(FakeEbayCategories::kMetaRoute, c.reply);
    const std::size_t before = meta_requests();
    auto first = ensure(site);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, c.failure);
    EXPECT_EQ(setting(category_refresh_error_key(site)).has_value(), c.remembered);

    clock.advance(10s);
    auto second = ensure(site);
    ASSERT_FALSE(second);
    // A remembered failure answers with the fixed rate limit message and sends nothing; any other
    // asks the cloud again and fails in its own words.
    EXPECT_EQ(second.error().message, c.remembered ? std::string(kCategoriesRateLimitedMessage) : c.failure);
    EXPECT_EQ(meta_requests(), before + (c.remembered ? 1 : 2));

    // This is 910 seconds after the first failure, so the remembered one has run out. That makes
    // two requests for a remembered failure and three for the others.
    clock.advance(900s);
    EXPECT_FALSE(ensure(site));
    EXPECT_EQ(meta_requests(), before + (c.remembered ? 2 : 3));
  }
}

TEST_F(CategoryCache, ASnapshotPageFailureLeavesTheSavedRows) {
  seed(3);
  clock.advance(8 * 24h);
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta_json("0", "131", 3)));
  // The first page holds one node of a total of 5, so a second page is asked for, and that one
  // fails.
  categories.script(FakeEbayCategories::kSnapshotRoute,
                    {{FakeEbayCategories::json_answer({{"categories", {FakeEbayCategories::node("9", "A")}}, {"total", 5}}),
                      {}},
                     {FakeResponse{502, "gateway"}, {}}});
  // Without force the saved rows would turn this failure into a warning.
  auto done = ensure(0, true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "eBay category snapshot failed (502 Bad Gateway): gateway");
  // Node 9 from the good first page must not appear: nothing is replaced until the download is
  // complete.
  EXPECT_EQ(text("SELECT group_concat(category_id) FROM ebay_categories WHERE site_id = 0"), "1000,1001,1002");
  EXPECT_EQ(text("SELECT category_tree_version FROM ebay_category_meta WHERE site_id = 0"), "130");
}

TEST_F(CategoryCache, TwoRefreshesOfOneSiteAtOnceDownloadOnce) {
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(meta_json("0", "130", 2)));
  categories.serve_snapshot(numbered_nodes(2), std::nullopt, "0", "130");
  // Holding the meta answer keeps the first refresh inside the site's lock for as long as the test
  // needs.
  categories.hold(FakeEbayCategories::kMetaRoute);
  Result<std::optional<Warning>> first, second;
  std::thread a([&] { first = ensure(); });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return categories.held_requests(FakeEbayCategories::kMetaRoute) == 1; }));
  std::thread b([&] { second = ensure(); });
  // The second caller waits for the site's lock while the first holds it.
  const auto lock = app.state().category_refresh_locks->get(0);
  // The count of 2 takes in the holder as well as the waiter. The outcome is kept and asserted
  // only after the joins, because leaving the test with a running std::thread would terminate the
  // program.
  const bool queued = kerbonix::testing::spin_until([&] { return lock->queued() == 2; });
  categories.let_go(FakeEbayCategories::kMetaRoute);
  a.join();
  b.join();
  ASSERT_TRUE(queued);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // Once it gets the lock, the second caller finds the copy the first has just saved and sends
  // nothing.
  EXPECT_EQ(meta_requests(), 1u);
  EXPECT_EQ(snapshot_requests(), 1u);
  EXPECT_EQ(text("SELECT COUNT(*) FROM ebay_categories WHERE site_id = 0"), "2");
}

TEST_F(CategoryCache, ARepeatedCategoryIdKeepsItsFirstNode) {
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(Json::object()));
  categories.serve_snapshot({FakeEbayCategories::node("1", "First"), FakeEbayCategories::node("2", "Other"),
                             FakeEbayCategories::node("1", "Second")});
  auto done = ensure();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(text("SELECT group_concat(name) FROM ebay_categories WHERE site_id = 0"), "First,Other");
  // The count is of the rows kept, 2, not of the 3 nodes received.
  EXPECT_EQ(text("SELECT row_count FROM ebay_category_meta WHERE site_id = 0"), "2");
}

TEST_F(CategoryCache, CachedCategoriesAreReadByParentOrderedByName) {
  categories.script(FakeEbayCategories::kMetaRoute, FakeEbayCategories::json_answer(Json::object()));
  // "B root" has the higher id and comes later in the snapshot, so its first place in the result
  // shows that the name decides.
  categories.serve_snapshot({FakeEbayCategories::node("1", "b root", std::nullopt, false, 1),
                             FakeEbayCategories::node("2", "B root", std::nullopt, false, 1),
                             FakeEbayCategories::node("11", "zed", "1", true, 2),
                             FakeEbayCategories::node("12", "Yes", "1", true, 2),
                             FakeEbayCategories::node("13", "bad", "1", true, 2)});
  ASSERT_TRUE(ensure());
  // A row that no longer reads is left out, not the whole list.
  ASSERT_TRUE(db::pool_execute(pool(), "UPDATE ebay_categories SET leaf = 2 WHERE category_id = '13'"));
  // A failed read is recorded and gives an empty list, so the comparison after it fails as well.
  auto names = [&](std::optional<std::string> parent) {
    std::vector<std::string> out;
    auto nodes = read_cached_categories(pool(), 0, parent);
    EXPECT_TRUE(nodes) << nodes.error();
    if (nodes) {
      for (const auto& node : *nodes) out.push_back(node.name);
    }
    return out;
  };
  EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"B root", "b root"}));
  // A blank parent means the roots, just like none, and " 1 " is trimmed before the lookup.
  EXPECT_EQ(names("   "), (std::vector<std::string>{"B root", "b root"}));
  EXPECT_EQ(names(" 1 "), (std::vector<std::string>{"Yes", "zed"}));
  auto roots = read_cached_categories(pool(), 0, std::nullopt);
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->at(0), (api::EbayCategoryNode{"2", "B root", std::nullopt, false, "B root", 1}));
}

// A given id wins and is trimmed but keeps its case. Next comes the marketplace known for the
// site, as for 100 and 3, even against a stored default. Site 5 has none, so the default is used,
// trimmed and in capitals, and EBAY_US if that is blank or absent.
TEST_F(CategoryCache, RequestsNameTheSitesMarketplace) {
  struct Case {
    std::int64_t site;
    std::optional<std::string> given;
    std::optional<std::string> stored_default;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, " EBAY_gb ", "EBAY_DE", "EBAY_gb"},  {100, std::nullopt, "EBAY_DE", "EBAY_MOTORS_US"},
      {5, "  ", " ebay_de ", "EBAY_DE"},         {5, std::nullopt, std::nullopt, "EBAY_US"},
      {5, std::nullopt, "  ", "EBAY_US"},        {3, std::nullopt, "EBAY_DE", "EBAY_GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The cases share one database, so the setting is written or deleted every time.
    if (c.stored_default) {
      ASSERT_TRUE(services::write_setting_value(pool(), "ebay_default_marketplace_id", *c.stored_default));
    } else {
      ASSERT_TRUE(services::delete_setting_value(pool(), "ebay_default_marketplace_id"));
    }
    auto id = resolve_category_marketplace_id(pool(), c.site, c.given);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, c.expected);
  }
}

TEST_F(CategoryCache, CloudListsCarryTheirPairsInOrderAndWordTheirFailures) {
  // The three answers are used up in order, one for each call below.
  categories.script(FakeEbayCategories::kSearchRoute,
                    {{FakeEbayCategories::json_answer(
                          {{"categories", {FakeEbayCategories::node("7", "Brakes")}}, {"warning", nullptr}}),
                      {}},
                     {FakeResponse{503, "busy"}, {}},
                     {FakeResponse{200, R"({"categories":[]} x)"}, {}}});
  // The pairs follow the site and marketplace in the order given here, with the blank sent as %20.
  const CategoryQueryPairs pairs{{"query", "brake pads"}, {"limit", "20"}};
  auto found = fetch_cloud_category_list(pool(), "search", 100, std::nullopt, pairs);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->categories.size(), 1u);
  EXPECT_EQ(found->warning, std::nullopt);
  EXPECT_EQ(categories.requests(FakeEbayCategories::kSearchRoute).at(0).query,
            "site_id=100&marketplace_id=EBAY_MOTORS_US&query=brake%20pads&limit=20");
  // The leading slash makes no difference: the call reaches the same route and takes the second
  // answer.
  auto busy = fetch_cloud_category_list(pool(), "/search", 100, std::nullopt, pairs);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "eBay category cache failed (503 Service Unavailable): busy");
  // The body starts with complete JSON, but the text after it makes the whole answer unreadable.
  auto trailing = fetch_cloud_category_list(pool(), "search", 100, std::nullopt, pairs);
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "error decoding response body");
}

TEST(CategoryCacheText, UrlsAndRateLimitWords) {
  // Surplus slashes where the base and the path meet are reduced to one.
  EXPECT_EQ(build_category_cache_url("https://cloud.test/integrations//", "/meta"),
            "https://cloud.test/integrations/ebay/category-cache/meta");
  // The words are matched in either case and anywhere in the text.
  for (const char* text : {"HTTP 429", "Too Many Requests", "err_rate_limited", "code ERR_RATE_LIMITED"}) {
    EXPECT_TRUE(is_rate_limited_error(text)) << text;
  }
  EXPECT_FALSE(is_rate_limited_error("Operation timed out after 60000 milliseconds"));
}

}  // namespace category_cache_test_detail
}  // namespace kerbonix::ebay::categories
