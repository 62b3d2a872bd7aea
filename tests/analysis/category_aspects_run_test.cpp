// An analysis of a listing in an eBay category asks for that category's
// aspects and adds those the listing has no value for to the item specifics
// the analysis requests; the setting, a non-eBay template and a failed lookup
// each leave the request as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/fake_kerboai.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::analysis {
namespace category_aspects_run_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;
namespace routes = kerbonix::testing::category_policy_routes;

class AnalysisCategoryAspects : public ::testing::Test {
 protected:
  // Comes before the fakes because they are built from its cloud. They share that one cloud, each
  // scripting its own routes on it.
  kerbonix::testing::TempApp app;
  FakeKerboAi ai{app.cloud()};
  FakeEbay ebay{app.cloud()};
  FakeEbayCategories categories{app.cloud()};

  void SetUp() override {
    db::Pool& pool = *app.state().db;
    // Points the eBay calls at the fake cloud.
    ASSERT_TRUE(services::write_setting_value(pool, "cloud_integrations_base_url", ebay.integrations_base_url()));
    ASSERT_TRUE(services::write_setting_value(pool, "ebay_sandbox", "false"));
    // The category lookup is tested with a connected account, so a missing connection cannot be
    // what stops it.
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    // Sets the marketplace on the templates, since the listing takes its own from the one it
    // belongs to.
    MUST(db::pool_execute(pool, "UPDATE templates SET marketplace = 'ebay'"));
    // The category id is stored with spaces around it, yet the lookup has to work with it. Brand
    // has a value here, which is what keeps it out of the request in the tests below.
    MUST(db::pool_execute(pool,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " category_id, ebay_site_id, ebay_marketplace_id, item_specifics_json, created_at,"
                          " updated_at) VALUES ('L1', (SELECT id FROM templates LIMIT 1), 'draft', 'Camera', '', 0.0,"
                          " '', ' 9355 ', 0, 'EBAY_US', '{\"Brand\":\"Acme\"}', 't0', 't0')"));
    const auto path = app.root() / "photo.jpg";
    kerbonix::testing::write_image(path, kerbonix::testing::solid_image(64, 48, {20, 90, 30}));
    MUST(app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", Json::array({path.string()})}}));
    ai.sign_automatically();
    // Each test gets an ordinary analysis answer, so what differs between them is the request and
    // not the outcome.
    ai.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("Camera")));
  }

  // Answers for the same category, site and marketplace as the listing made in SetUp.
  void script_requirements(const Json& required, const Json& optional) {
    categories.script(routes::kRequirementsRoute,
                      FakeResponse{200, Json{{"category_id", "9355"},
                                             {"site_id", 0},
                                             {"marketplace_id", "EBAY_US"},
                                             {"category_tree_id", "0"},
                                             {"required_specifics", required},
                                             {"optional_specifics", optional}}
                                            .dump()});
  }

  // The item specifics the analysis asked KerboAI for.
  Json requested_specifics() {
    const auto requests = ai.requests("/analyze");
    // This check does not stop the function, since a fatal one cannot be used where a value is
    // returned. The empty case is therefore left by hand before back() is called.
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return Json();
    const Json payload = Json::parse(requests.back().body)["payload"];
    // A request without the field reads as an empty list, so "not asked" and "asked for nothing"
    // compare the same.
    return payload["options"].value("item_specifics", Json::array());
  }
};

TEST_F(AnalysisCategoryAspects, TheCategorysAspectsWithoutAValueAreRequested) {
  script_requirements(Json::array({"Brand", "Model"}), Json::array({"Colour"}));
  auto run = app.invoke("analyze_images", Json{{"listingId", "L1"}});
  ASSERT_TRUE(run) << run.error();
  // Brand is required but already holds "Acme", so it is left out. Model and Colour remain, the
  // required aspect before the optional one.
  EXPECT_EQ(requested_specifics(), Json::array({"Model", "Colour"}));
  // One run makes one lookup.
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 1u);
}

TEST_F(AnalysisCategoryAspects, NoLookupWhenSwitchedOffOrNotAnEbayTemplate) {
  // A usable answer is ready, so a lookup made by mistake would be counted and would also succeed.
  script_requirements(Json::array({"Model"}), Json::array());
  struct Case {
    std::optional<std::string> setting;
    // The first two cases switch the setting off, once with a space and capitals. The other two
    // leave it unset, which means on, and fail on the marketplace: this step wants exactly "ebay",
    // while is_ebay_marketplace also takes "eBay" and " ebay ".
    const char* marketplace;
  } cases[] = {{"false", "ebay"}, {" FALSE", "ebay"}, {std::nullopt, "eBay"}, {std::nullopt, " ebay"}};
  db::Pool& pool = *app.state().db;
  for (const auto& c : cases) {
    if (c.setting) {
      ASSERT_TRUE(services::write_setting_value(pool, "auto_fill_item_specifics_on_category", *c.setting));
    } else {
      // The cases share one database, so the value left by the case before has to be removed to
      // get the unset state.
      ASSERT_TRUE(services::delete_setting_value(pool, "auto_fill_item_specifics_on_category"));
    }
    MUST(db::pool_execute(pool, "UPDATE templates SET marketplace = ?1", c.marketplace));
    auto run = app.invoke("analyze_images", Json{{"listingId", "L1"}});
    ASSERT_TRUE(run) << run.error() << " for " << c.marketplace;
    // The count runs on over the cases, so zero here also holds for the ones before.
    EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 0u) << c.setting.value_or("<unset>") << " "
                                                                        << c.marketplace;
  }
}

TEST_F(AnalysisCategoryAspects, AFailedLookupLeavesTheRunWithoutCategoryAspects) {
  categories.script(routes::kRequirementsRoute, FakeResponse{500, "cloud down"});
  auto run = app.invoke("analyze_images", Json{{"listingId", "L1"}});
  // The error of the lookup is not passed on: the analysis succeeds and asks for no extra item
  // specifics.
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(requested_specifics(), Json::array());
}

}  // namespace category_aspects_run_test_detail
}  // namespace kerbonix::analysis
