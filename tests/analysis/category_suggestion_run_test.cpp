// After an analysis of an uncategorised listing on an eBay template, with the
// automatic category switched on, the analysis starts the category inference
// on its own and the listing gets a stored suggestion and an announcement. A
// listing that has a category, the switch off, a template of another
// marketplace, an eBay source switched off or an unsuccessful analysis leave
// eBay unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "analysis/category_suggestion.hpp"
#include "platform/runtime.hpp"
#include "services/not_found.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/fake_kerboai.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::analysis {
namespace category_suggestion_run_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeEbayMarketSearch;
using kerbonix::testing::FakeEbayTaxonomySuggestions;
using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;

// The tests script, hold and count requests on this one route, so a count of it tells whether a
// suggestion run reached eBay's listing search.
constexpr std::string_view kBrowse = FakeEbayMarketSearch::kBrowseSearchRoute;

// Sets up a state in which every condition for a suggestion holds, so a test only has to break the
// one it is about. Nothing starts a suggestion until a test runs an analysis or calls the job
// itself.
class AnalysisCategorySuggestion : public ::testing::Test {
 protected:
  // Declared before the fakes because they are built from its cloud. Members are constructed in
  // this order and destroyed in reverse, so the fakes never outlive the app.
  kerbonix::testing::TempApp app;
  FakeKerboAi ai{app.cloud()};
  FakeEbay ebay{app.cloud()};
  FakeEbayCategories categories{app.cloud()};

  db::Pool& pool() { return *app.state().db; }

  void SetUp() override {
    ASSERT_TRUE(services::write_setting_value(pool(), "cloud_integrations_base_url", ebay.integrations_base_url()));
    ASSERT_TRUE(services::write_setting_value(pool(), "ebay_sandbox", "false"));
    ASSERT_TRUE(services::write_setting_value(pool(), "auto_fill_ebay_category", "true"));
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    // There is no WHERE clause, so whichever template the listing below picks with LIMIT 1 is an
    // eBay template with the eBay source on.
    MUST(db::pool_execute(pool(), "UPDATE templates SET marketplace = 'ebay', services_json = '[\"kerboai\",\"ebay\"]'"));
    // The insert names no category_id, which leaves the listing uncategorised.
    MUST(db::pool_execute(pool(),
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " ebay_site_id, ebay_marketplace_id, item_specifics_json, created_at, updated_at)"
                          " VALUES ('L1', (SELECT id FROM templates LIMIT 1), 'draft', 'Phone', '', 0.0, '', 0,"
                          " 'EBAY_US', '{}', 't0', 't0')"));
    const auto path = app.root() / "photo.jpg";
    kerbonix::testing::write_image(path, kerbonix::testing::solid_image(64, 48, {20, 90, 30}));
    MUST(app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", Json::array({path.string()})}}));
    ai.sign_automatically();
    ai.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("iPhone 12")));

    // A market where the words' listings sit in Cell Phones & Smartphones.
    categories.script(FakeEbayCategories::kDefaultTreeRoute,
                      FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
    categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{204, ""});
    // The taxonomy and both browse items name category 9355, so the expected result does not
    // depend on how the two sources are weighed. The "0" in the routes is the tree id answered by
    // the default tree route above.
    categories.script(FakeEbayTaxonomySuggestions::suggestions_route("0"),
                      FakeEbayTaxonomySuggestions::suggestions_answer(
                          {{"9355", "Cell Phones & Smartphones", {{"15032", "Cell Phones & Accessories"}}}}));
    categories.script(kBrowse,
                      FakeEbayMarketSearch::browse_answer(
                          400, Json::array({FakeEbayMarketSearch::browse_item("9355", "Cell Phones & Smartphones"),
                                            FakeEbayMarketSearch::browse_item("9355", "Cell Phones & Smartphones")})));
    categories.script_tree_members("0", {"9355"});
  }

  // Runs an analysis and waits for what it left running after it answered.
  void analyse() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after
    // the call still run.
    auto run = app.invoke("analyze_images", Json{{"listingId", "L1"}});
    ASSERT_TRUE(run) << run.error();
    // Without this wait, a check that nothing was stored could pass merely because the suggestion
    // had not run yet. The result lists what is still running after 30 seconds; front() is
    // evaluated only when the assertion fails, so never on an empty list.
    const auto unfinished = app.app().runtime().wait_for_follow_ups(std::chrono::seconds(30));
    ASSERT_TRUE(unfinished.empty()) << unfinished.front();
  }

  // Gives nullopt while the column is NULL, which is how the tests see that nothing was stored.
  std::optional<std::string> suggestion_json() {
    auto row = MUST(db::pool_query_one(pool(), "SELECT ebay_category_suggestion_json FROM listings WHERE id = 'L1'"));
    return row->opt_text(0);
  }
  // Counts from the start of the app, and the analysis announces changes too, so compare it with
  // an earlier count rather than with a fixed number.
  std::size_t changed_events() { return app.app().events_named("listings:changed").size(); }
};

TEST_F(AnalysisCategorySuggestion, AnAnalysisStoresASuggestionAndAnnouncesIt) {
  // The placeholder takes the title from the analysis: "iPhone 12" turns the template into "iPhone
  // 12 phone", the query expected below.
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_category_auto_query_template", "{{kerboai_title}} phone"));
  // eBay is held until everything else the analysis left running has ended,
  // so the announcements after that are the suggestion's alone.
  categories.hold(kBrowse);
  // Invoked directly because analyse() would wait its full 30 seconds for the held suggestion and
  // then fail.
  auto run = app.invoke("analyze_images", Json{{"listingId", "L1"}});
  ASSERT_TRUE(run) << run.error();
  const std::vector<std::string> only_the_suggestion{"the category suggestion of listing L1"};
  // Each poll waits 5 ms and compares the whole list of unfinished work, so this succeeds only
  // once the suggestion is the sole entry left.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] {
    return app.app().runtime().wait_for_follow_ups(std::chrono::milliseconds(5)) == only_the_suggestion;
  }));
  EXPECT_FALSE(suggestion_json());
  // Must be read between the hold and the release. Earlier it would miss events of the analysis
  // itself, later it might already include the suggestion's own.
  const std::size_t before = changed_events();
  categories.let_go(kBrowse);
  ASSERT_TRUE(app.app().runtime().wait_for_follow_ups(std::chrono::seconds(30)).empty());

  const auto stored = suggestion_json();
  ASSERT_TRUE(stored);
  const Json suggestion = Json::parse(*stored);
  EXPECT_EQ(suggestion["query"], "iPhone 12 phone") << "the rendered template comes first";
  EXPECT_EQ(suggestion["category_id"], "9355");
  EXPECT_EQ(suggestion["marketplace_id"], "EBAY_US");
  // The category stays a suggestion: the listing's own category is not set.
  auto row = MUST(db::pool_query_one(pool(), "SELECT category_id FROM listings WHERE id = 'L1'"));
  EXPECT_FALSE(row->opt_text(0));
  // Announced once, by the suggestion itself.
  EXPECT_EQ(changed_events(), before + 1);
  // The count grew by exactly one, so the last event is the one sent by the suggestion.
  EXPECT_EQ(app.app().events_named("listings:changed").back().payload["listing_id"], "L1");
}

TEST_F(AnalysisCategorySuggestion, ABlankCategoryIsNoCategory) {
  // Three spaces are neither NULL nor empty, so a plain check for either would take them for a
  // category and skip the suggestion.
  MUST(db::pool_execute(pool(), "UPDATE listings SET category_id = '   ' WHERE id = 'L1'"));
  analyse();
  EXPECT_TRUE(suggestion_json());
}

TEST_F(AnalysisCategorySuggestion, NoSuggestionWhereItDoesNotApply) {
  // A null sql leaves the listing and template eligible, so the setting alone decides. A setting
  // of nullopt means the row is deleted, not written as empty text.
  struct Case {
    const char* what;
    const char* sql;
    std::optional<std::string> setting;
  } cases[] = {
      {"the listing has a category", "UPDATE listings SET category_id = '9355'", "true"},
      {"the switch is off", nullptr, "false"},
      {"the switch is not exactly true", nullptr, "TRUE"},
      {"the switch is unset", nullptr, std::nullopt},
      {"the template is not an eBay template", "UPDATE templates SET marketplace = 'etsy'", "true"},
      {"the eBay source is off for the template", "UPDATE templates SET services_json = '[\"kerboai\"]'", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset must come before the case's own SQL, which it would otherwise undo. Clearing the
    // stored suggestion also keeps one failing case from failing those after it.
    MUST(db::pool_execute(pool(), "UPDATE listings SET category_id = NULL, ebay_category_suggestion_json = NULL"));
    MUST(db::pool_execute(pool(),
                          "UPDATE templates SET marketplace = 'ebay', services_json = '[\"kerboai\",\"ebay\"]'"));
    if (c.sql) MUST(db::pool_execute(pool(), c.sql));
    if (c.setting) {
      ASSERT_TRUE(services::write_setting_value(pool(), "auto_fill_ebay_category", *c.setting));
    } else {
      ASSERT_TRUE(services::delete_setting_value(pool(), "auto_fill_ebay_category"));
    }
    // The counter runs on across the cases, so each compares with its own starting value.
    const std::size_t browsed = categories.request_count(kBrowse);
    analyse();
    EXPECT_FALSE(suggestion_json());
    EXPECT_EQ(categories.request_count(kBrowse), browsed);
  }
}

TEST_F(AnalysisCategorySuggestion, AnUnsuccessfulAnalysisSuggestsNothing) {
  // The answer still carries a usable title, so it is the false success flag, not a lack of words
  // to search for, that stops the suggestion.
  ai.script("/analyze", FakeKerboAi::json_answer(Json{{"success", false},
                                                      {"data", Json{{"title", "iPhone 12"}}},
                                                      {"notes", Json::array({"Blurry photo"})}}));
  analyse();
  EXPECT_FALSE(suggestion_json());
  EXPECT_EQ(categories.request_count(kBrowse), 0u);
}

TEST_F(AnalysisCategorySuggestion, AFailedStageWritesOneLineAndAnnouncesNothing) {
  // The job is called directly here with a hand-made input, so it has finished when the call
  // returns and its stderr can be captured around it. Both flags must be true for it to get as far
  // as loading the listing.
  CategorySuggestionInput input;
  input.title = "iPhone 12";
  input.success = true;
  input.auto_apply = true;
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  const std::size_t before = changed_events();

  ::testing::internal::CaptureStderr();
  run_category_suggestion(app.app(), ListingId::trusted("gone"), input, cancel);
  const std::string missing = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing, "[kerboai][category-suggestion] listing=gone load listing failed: " +
                         std::string(services::kListingNotFound) + "\n");

  // Without its cloud connection the inference fails.
  ASSERT_TRUE(services::delete_setting_value(pool(), "cloud_app_token"));
  ::testing::internal::CaptureStderr();
  // L1 exists, so loading succeeds and the run reaches the inference stage.
  run_category_suggestion(app.app(), ListingId::trusted("L1"), input, cancel);
  const std::string failed = ::testing::internal::GetCapturedStderr();
  // Only the prefix is fixed, as the rest is the inference's own error text. The newline count
  // then shows that this text did not spread over several lines.
  EXPECT_TRUE(failed.starts_with("[kerboai][category-suggestion] listing=L1 infer category failed: ")) << failed;
  EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << failed;
  EXPECT_FALSE(suggestion_json());
  // The count was taken before the first run, so this covers both failures.
  EXPECT_EQ(changed_events(), before);

  // A cancelled job, or an input that may not be applied, ends before anything is read.
  cancel->store(true);
  ::testing::internal::CaptureStderr();
  // The missing listing is used on purpose: an attempt to load it would write the "load listing
  // failed" line, so empty stderr shows that the run stopped earlier.
  run_category_suggestion(app.app(), ListingId::trusted("gone"), input, cancel);
  input.auto_apply = false;
  // Takes a fresh flag because the shared one is now set, which leaves auto_apply as the only
  // reason to stop.
  run_category_suggestion(app.app(), ListingId::trusted("gone"), input, std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace category_suggestion_run_test_detail
}  // namespace kerbonix::analysis
