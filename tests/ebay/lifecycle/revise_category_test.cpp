// A revise holds the listing to its eBay category: the item specifics go out
// under the category's own aspect names, and the condition descriptors are
// those the category's condition allows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ebay/lifecycle/live_listing_fixture.hpp"
#include "support/fake_ebay_categories.hpp"

namespace kerbonix::ebay::lifecycle {
namespace revise_category_test_detail {

using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;
namespace routes = kerbonix::testing::category_policy_routes;

// Starts from a live listing with one photo, two scripted category answers, and a stored condition
// that the category's policy covers only in part. The test then revises once and reads the rules
// off the body sent to eBay.
class ReviseWithCategory : public kerbonix::testing::LiveListingTest {
 protected:
  FakeEbayCategories categories_{app_.cloud()};

  ReviseWithCategory() {
    add_photos(1);
    // The aspects are spelled BRAND and COLOUR here while the form sends Brand and colour, so the
    // expected names can only come from matching without regard to case and taking the category's
    // spelling. Only COLOUR allows multiple values.
    categories_.script(routes::kRequirementsRoute,
                       FakeResponse{200, R"({"category_id":"1234","site_id":0,"marketplace_id":"EBAY_US",)"
                                         R"("category_tree_id":"0","required_specifics":["BRAND"],)"
                                         R"("optional_specifics":["COLOUR"],"aspects":[)"
                                         R"({"name":"BRAND","required":true,"allows_custom_value":true},)"
                                         R"({"name":"COLOUR","required":false,"allows_multiple":true}]})"});
    // The policy knows one descriptor for condition 1000: 27501 with the value 400010.
    categories_.script(
        routes::item_condition_policies_route("EBAY_US"),
        routes::item_condition_policies_answer(
            "1234", false,
            Json::array({Json{{"conditionId", "1000"},
                              {"conditionDescription", "New"},
                              {"conditionDescriptors",
                               Json::array({Json{{"conditionDescriptorId", "27501"},
                                                 {"conditionDescriptorName", "Grade"},
                                                 {"conditionDescriptorValues",
                                                  Json::array({Json{{"conditionDescriptorValueId", "400010"},
                                                                    {"conditionDescriptorValueName", "10"}}})}}})}}})));
    // Of the two stored descriptors the policy lists 27501 but not 99999, so the second must be
    // dropped from the request while the first goes out.
    exec(R"(UPDATE listings SET condition = 'New', ebay_condition_id = 1000,
              ebay_condition_descriptors_json = '{"27501":{"values":["400010"]},"99999":{"values":["x"]}}')");
  }
};

TEST_F(ReviseWithCategory, ItemSpecificsAndConditionFollowTheCategory) {
  Json form = this->form();
  // Both values hold a comma. COLOUR allows multiple values, so "Red, Blue" becomes two Value
  // elements; BRAND does not, so "Sony, Inc." must stay whole.
  form["itemSpecificsJson"] = R"({"Brand":"Sony, Inc.","colour":"Red, Blue"})";
  auto answer = app_.invoke("revise_listing", form);
  ASSERT_TRUE(answer) << answer.error();

  const auto requests = ebay_.trading_requests("ReviseFixedPriceItem");
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  EXPECT_THAT(body, HasSubstr("<NameValueList><Name>BRAND</Name><Value>Sony, Inc.</Value></NameValueList>"));
  EXPECT_THAT(body, HasSubstr("<NameValueList><Name>COLOUR</Name><Value>Red</Value><Value>Blue</Value>"));
  EXPECT_THAT(body, HasSubstr("<ConditionID>1000</ConditionID>"));
  EXPECT_THAT(body, HasSubstr("<Name>27501</Name><Value>400010</Value>"));
  EXPECT_THAT(body, Not(HasSubstr("99999")));
  // Conforming and the item specifics share one answer; validation and
  // conforming share the stored condition policy.
  EXPECT_EQ(categories_.request_count(routes::kRequirementsRoute), 1u);
  // A second request here would mean that one of the two steps had fetched the policy again
  // instead of reading the stored one.
  EXPECT_EQ(categories_.request_count(routes::item_condition_policies_route("EBAY_US")), 1u);
  EXPECT_EQ(job("revise"), "done|done|100|<none>");
}

}  // namespace revise_category_test_detail
}  // namespace kerbonix::ebay::lifecycle
