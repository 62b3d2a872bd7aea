// The category requirement and condition commands as the front end calls
// them: their arguments, and the sources their answers come from in turn (the
// cloud's cache, eBay, then the local caches without any request).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/pool_statements.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace category_policy_commands_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;
using ::testing::HasSubstr;
namespace routes = kerbonix::testing::category_policy_routes;

// Runs the commands by name through app.invoke with JSON arguments, then judges them by the
// returned JSON, by what they left in the settings or tables, and by how many requests the fake
// cloud counted. SetUp writes the settings, a local category row and the answers the tests have in
// common; a test then scripts the routes it needs before its first call. The app and both eBay
// fakes share one cloud, so its total count also reveals requests a test did not expect.
// Timestamps are compared for equality with the fixture's clock.
class CategoryPolicyCommands : public ::testing::Test {
 protected:
  // Declared first, so the clock is in place before the app is built and outlives it.
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  // Both fakes are built on app.cloud(), so they must stay declared after app: members are
  // initialised in declaration order.
  FakeEbay ebay{app.cloud()};
  FakeEbayCategories categories{app.cloud()};

  void SetUp() override {
    // With the sandbox setting false, the settings keys checked below carry the word prod.
    ASSERT_TRUE(services::write_setting_value(pool(), "ebay_sandbox", "false"));
    ASSERT_TRUE(services::write_setting_value(pool(), "ebay_default_site_id", "0"));
    ASSERT_TRUE(services::write_setting_value(pool(), "ebay_default_marketplace_id", "EBAY_US"));
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    // The local category copy of site 0 is of tree 0, version 130.
    ASSERT_TRUE(db::pool_execute(pool(),
                                 "INSERT INTO ebay_category_meta (site_id, updated_at, marketplace_id, "
                                 "category_tree_id, category_tree_version, row_count) VALUES (0, ?1, 'EBAY_US', '0', "
                                 "'130', 0)",
                                 clock.text()));
    // eBay reports the same tree and version as the local row. A key worked out from the local row
    // before a request therefore equals the key of the record stored after it.
    categories.script(FakeEbayCategories::kDefaultTreeRoute,
                      FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
    // Both categories used below belong to the tree, and the empty 204 on the next line reports no
    // expired ones, so neither id is mapped to another.
    categories.script_tree_members("0", {"9355", "177"});
    categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{204, ""});
    // The route is keyed by marketplace, not by category. The same answer is therefore served when
    // 177 is asked for, which is why UPC is expected for both categories.
    categories.script(routes::category_policies_route("EBAY_US"),
                      routes::category_policies_answer("9355", Json{{"upcSupport", "REQUIRED"}}));
  }
  db::Pool& pool() { return *app.state().db; }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  // Sends the category alone, so site and marketplace have to come from the defaults that SetUp
  // wrote: 0 and EBAY_US.
  Result<Json> requirements(std::string_view category) {
    return app.invoke("get_ebay_category_requirements", Json{{"categoryId", category}});
  }
};

TEST_F(CategoryPolicyCommands, RequirementsFromTheCloudThenEbayThenTheCache) {
  // Two answers in turn for one route: the first call gets a full record, the second a 503 that
  // pushes it on to eBay.
  categories.script(routes::kRequirementsRoute,
                    std::vector<kerbonix::testing::ScriptedAnswer>{
                        {FakeResponse{200, R"({"category_id":"9355","site_id":0,"marketplace_id":"EBAY_US",)"
                                           R"("category_tree_id":"0","resolved_category_tree":{"category_id":"9355",)"
                                           R"("category_tree_id":"0","category_tree_version":"130","marketplace_id":)"
                                           R"("EBAY_US","site_id":0,"source":"cloud","confidence":1},)"
                                           R"("required_specifics":["Brand"]})"},
                         {}},
                        {FakeResponse{503, "cloud busy"}, {}}});
  categories.script(
      routes::item_aspects_route("0"),
      FakeEbayCategories::json_answer(
          Json{{"aspects", Json::array({Json{{"localizedAspectName", "Colour"},
                                             {"aspectConstraint", {{"itemToAspectCardinality", "MULTI"}}},
                                             {"aspectValues", Json::array({{{"localizedValue", "Red"}}})}}})}}));

  // The padded id must be trimmed, since the key checked further down ends in plain 9355. Brand
  // comes from the cloud's record and UPC is merged in from the category policy.
  auto from_cloud = requirements(" 9355 ");
  ASSERT_TRUE(from_cloud) << from_cloud.error();
  EXPECT_EQ((*from_cloud)["required_specifics"], Json::array({"Brand", "UPC"}));
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 1u);

  // The cloud answers this one with 503, so the aspects come from the Taxonomy route. Colour has
  // no aspectRequired and lands in the optional names, its MULTI cardinality becomes
  // allows_multiple, and UPC is again the policy's.
  auto from_ebay = requirements("177");
  ASSERT_TRUE(from_ebay) << from_ebay.error();
  EXPECT_EQ((*from_ebay)["optional_specifics"], Json::array({"Colour"}));
  EXPECT_EQ((*from_ebay)["required_specifics"], Json::array({"UPC"}));
  EXPECT_EQ((*from_ebay)["aspects"][0]["allows_multiple"], true);
  EXPECT_EQ((*from_ebay)["resolved_category_tree"]["category_tree_version"], "130");
  EXPECT_EQ(categories.request_count(routes::item_aspects_route("0")), 1u);

  // Records from either source are stored under the same form of key. In 0_0_130 the parts are
  // site 0, tree 0 and tree version 130, followed by the category.
  for (const char* category : {"9355", "177"}) {
    const std::string key = std::string("ebay_category_requirements_v8_prod_EBAY_US_0_0_130_") + category;
    EXPECT_TRUE(setting(key)) << key;
    EXPECT_EQ(setting(key + "_updated_at"), clock.text());
  }

  // Compares the total over every route, so a repeated tree or policy request would be noticed as
  // well as a repeated lookup. The local category row supplies the tree and version needed to find
  // the stored keys without asking eBay.
  const std::size_t before = app.cloud().request_count();
  auto cached_cloud = requirements("9355");
  auto cached_ebay = requirements("177");
  ASSERT_TRUE(cached_cloud && cached_ebay);
  EXPECT_EQ(*cached_cloud, *from_cloud);
  EXPECT_EQ(*cached_ebay, *from_ebay);
  EXPECT_EQ(app.cloud().request_count(), before);
}

TEST_F(CategoryPolicyCommands, AConditionPolicyIsStoredAndReused) {
  categories.script(
      routes::item_condition_policies_route("EBAY_US"),
      routes::item_condition_policies_answer(
          "9355", true,
          Json::array({Json{{"conditionId", "1000"},
                            {"conditionDescription", "New"},
                            {"conditionDescriptors",
                             Json::array({Json{{"conditionDescriptorId", "27501"},
                                               {"conditionDescriptorName", "Grade"},
                                               {"conditionDescriptorConstraint", {{"usage", "REQUIRED"}}}}})}}})));
  // A null marketplace or refresh flag is accepted like an absent one; it is not an argument of
  // the wrong type.
  const Json args{{"categoryId", "9355"}, {"siteId", 0}, {"marketplaceId", nullptr}, {"forceRefresh", nullptr}};
  auto first = app.invoke("get_ebay_category_conditions", args);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["item_condition_required"], true);
  // The descriptor's usage of REQUIRED is turned into a plain boolean in the answer.
  EXPECT_EQ((*first)["conditions"][0]["descriptors"][0]["required"], true);
  auto row = db::pool_query_one(pool(),
                                "SELECT payload_json, updated_at FROM ebay_category_conditions "
                                "WHERE site_id = 0 AND category_id = '9355'");
  // The outer check is for a query that ran, the inner one for a row that was found; both must
  // hold before the row is read.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(Json::parse((*row)->get_text("payload_json")), *first);
  EXPECT_EQ((*row)->get_text("updated_at"), clock.text());

  // The same arguments again: the stored row answers, and the request count below stays at 1.
  auto again = app.invoke("get_ebay_category_conditions", args);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(categories.request_count(routes::item_condition_policies_route("EBAY_US")), 1u);

  // Forcing skips a row that is still fresh, as the clock has not moved since it was written, and
  // the count goes to 2.
  auto forced = app.invoke("get_ebay_category_conditions", Json{{"categoryId", "9355"}, {"forceRefresh", true}});
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ(categories.request_count(routes::item_condition_policies_route("EBAY_US")), 2u);
}

TEST_F(CategoryPolicyCommands, ArgumentsOfTheWrongTypeAreRefusedBeforeAnything) {
  // In turn: no category at all, a flag given as text, a site given as a floating-point number
  // though its value is whole, and a category given as a number. None of them is converted.
  const Json refused[] = {
      Json{{"siteId", 0}},
      Json{{"categoryId", "9355"}, {"forceRefresh", "true"}},
      Json{{"categoryId", "9355"}, {"siteId", 3.0}},
      Json{{"categoryId", 9355}},
  };
  for (const char* command : {"get_ebay_category_conditions", "get_ebay_category_requirements"}) {
    for (const Json& args : refused) {
      auto answer = app.invoke(command, args);
      EXPECT_FALSE(answer) << command << " " << args.dump();
    }
  }
  // Zero here covers all eight refused calls and also shows that SetUp sends nothing by itself.
  EXPECT_EQ(app.cloud().request_count(), 0u);

  // Two spaces are a valid string, so this passes the type check and is refused later, by the
  // command's own message.
  auto blank = app.invoke("get_ebay_category_requirements", Json{{"categoryId", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_THAT(blank.error().message, HasSubstr("Category ID is required."));
}

}  // namespace category_policy_commands_test_detail
}  // namespace kerbonix::ebay::categories
