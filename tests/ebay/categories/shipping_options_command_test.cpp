// The shipping services and package kinds of a site as the front end asks for
// them: one GeteBayDetails request per 7 days on a moved program clock, the
// services a listing can use in description order, a list stored without the
// member current lists carry standing in only when eBay cannot be reached.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/trading_answers.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::categories {
namespace shipping_options_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Typed in hours, so products such as 6 * kDay convert to the seconds that the helpers take
// without a cast.
constexpr auto kDay = std::chrono::hours(24);

// The Ack is Success whatever the entries are, even when a test passes only an Errors element. The
// literals join at compile time, and the std::string in the middle is what makes the additions
// valid.
std::string details_answer_xml(std::string_view entries) {
  return R"(<?xml version="1.0" encoding="utf-8"?><GeteBayDetailsResponse xmlns="urn:ebay:apis:eBLBaseComponents">)"
         "<Ack>Success</Ack>" +
         std::string(entries) + "</GeteBayDetailsResponse>";
}

FakeResponse details_answer(std::string_view entries) {
  return FakeResponse{200, details_answer_xml(entries), "text/xml", {}};
}

// The id and the package are the same for every service, so tests tell services apart by code and
// description. The texts go in unescaped, so they must not contain "&" or "<". Passing false for
// valid gives a service that the command has to leave out.
std::string service_xml(std::string_view code, std::string_view description, bool valid = true) {
  return "<ShippingServiceDetails><Description>" + std::string(description) + "</Description><ShippingService>" +
         std::string(code) + "</ShippingService><ShippingServiceID>7</ShippingServiceID><ValidForSellingFlow>" +
         (valid ? "true" : "false") + "</ValidForSellingFlow><ShippingPackage>Letter</ShippingPackage>" +
         "</ShippingServiceDetails>";
}

// Keeps the order of the list, so a comparison also checks the sorting. An entry without a text
// under "code" throws and fails the test instead of being skipped.
std::vector<std::string> codes_of(const Json& list) {
  std::vector<std::string> codes;
  for (const auto& entry : list) codes.push_back(entry.at("code").get<std::string>());
  return codes;
}

class ShippingOptionsCommands : public ::testing::Test {
 protected:
  kerbonix::testing::FixedClock clock;
  kerbonix::testing::TempApp app;
  FakeEbay ebay{app.cloud()};

  void SetUp() override {
    // Each test starts with a connected account; a test about a missing connection scripts this
    // route again with its own answer.
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  }
  db::Pool& pool() { return *app.state().db; }
  void put(std::string_view key, const std::optional<std::string>& value) { app.put_setting(key, value); }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  // A stored services list for site 0, written `age` ago.
  void store_services(const std::string& list, std::chrono::seconds age) {
    put("ebay_shipping_services_0", list);
    // The time is kept in a second setting whose key is the list's key plus "_updated_at". The age
    // is measured back from the fixed clock, so the limits in the tests are exact.
    put("ebay_shipping_services_0_updated_at", format_timestamp_rfc3339(clock.now() - age));
  }
  // The count runs over the whole test and is not reset, which is why loops compare it with a
  // value taken before the call.
  std::size_t details_requests() { return ebay.trading_requests("GeteBayDetails").size(); }
  Result<Json> services_of(Json args) { return app.invoke("get_ebay_shipping_services", args); }
  Result<Json> packages_of(Json args) { return app.invoke("get_ebay_shipping_packages", args); }
};

// A list as this program stores it, and one stored before services carried
// their packages.
const std::string kCurrentList =
    R"([{"code":"Cached","description":"Cached","service_type":null,"international":false,"service_id":null,)"
    R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":true,"supported_packages":[]}])";
// Has the same members as the list above except supported_packages. That missing member is what
// marks the old form; the list is otherwise readable.
const std::string kOldList =
    R"([{"code":"Old","description":"Old","service_type":null,"international":false,"service_id":null,)"
    R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":true}])";

TEST_F(ShippingOptionsCommands, ServicesAreFilteredSortedStoredAndThenServedWithoutARequest) {
  // "Gone" is not valid for selling and must not appear. "Standard" and "standard" are equal once
  // lower-cased, so their codes decide and A comes before B. The same goes for "Élan" and "élan",
  // where E0 comes before E1, so lower-casing has to cover É too.
  ebay.script_trading("GeteBayDetails",
                      details_answer(service_xml("B", "Standard") + service_xml("Gone", "Any", false) +
                                     service_xml("A", "standard") + service_xml("E1", "\u00c9lan") +
                                     service_xml("E0", "\u00e9lan") + service_xml("Z", "Zoom")));
  auto first = services_of(Json::object());
  ASSERT_TRUE(first) << first.error();
  // Lower-cased descriptions in byte order (é after z), then codes.
  EXPECT_EQ(codes_of(*first), (std::vector<std::string>{"A", "B", "Z", "E0", "E1"}));
  // The single ShippingPackage element of the reply becomes a list with one entry. This is the
  // member that old stored lists lack.
  EXPECT_EQ(first->at(0).at("supported_packages"), Json::array({"Letter"}));

  ASSERT_EQ(details_requests(), 1u);
  const auto request = ebay.trading_requests("GeteBayDetails")[0];
  EXPECT_EQ(request.header("X-EBAY-API-SITEID"), "0");
  EXPECT_NE(request.body.find("<DetailName>ShippingServiceDetails</DetailName>"), std::string::npos);
  // What is stored is exactly the answered JSON, written together with the current time. A later
  // call can therefore give the same answer from the settings alone.
  EXPECT_EQ(setting("ebay_shipping_services_0"), first->dump());
  EXPECT_EQ(setting("ebay_shipping_services_0_updated_at"), clock.text());

  // Six days is inside the seven-day limit, and an explicit false for forceRefresh must behave
  // like leaving it out. The request count therefore stays at one.
  clock.advance(6 * kDay);
  auto second = services_of(Json{{"forceRefresh", false}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(details_requests(), 1u);
}

TEST_F(ShippingOptionsCommands, TheSiteComesFromTheArgumentThenTheStoredDefault) {
  ebay.script_trading("GeteBayDetails", details_answer(service_xml("A", "Air")));
  struct Case {
    Json args;
    std::optional<std::string> stored;
    std::string site;
  };
  // An explicit site wins even when it is negative, and null counts as not given, so the stored
  // "3" is used. A stored " 3" is not trimmed into 3 but falls back to site 0, as a missing
  // setting does.
  const std::vector<Case> cases = {{Json{{"siteId", -1}}, "3", "-1"},
                                   {Json{{"siteId", nullptr}}, "3", "3"},
                                   {Json::object(), " 3", "0"},
                                   {Json::object(), std::nullopt, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    put("ebay_default_site_id", c.stored);
    const std::size_t before = details_requests();
    Json args = c.args;
    // The last two cases both end at site 0. Without forcing, the list stored by the first of them
    // would answer the second, and no request would be there to inspect.
    args["forceRefresh"] = true;
    auto list = services_of(args);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(details_requests(), before + 1);
    EXPECT_EQ(ebay.trading_requests("GeteBayDetails").back().header("X-EBAY-API-SITEID"), c.site);
    // Each site has its own pair of settings, with the number written as it is: site -1 gives
    // "ebay_shipping_services_-1".
    EXPECT_TRUE(setting("ebay_shipping_services_" + c.site));
    EXPECT_EQ(setting("ebay_shipping_services_" + c.site + "_updated_at"), clock.text());
  }
}

TEST_F(ShippingOptionsCommands, WhatAStoredListCountsForByItsAgeAndForm) {
  // eBay cannot be reached: the Trading route is not scripted.
  struct Case {
    std::string label;
    std::string list;
    std::chrono::seconds age;
    std::optional<std::string> stamp;  // instead of the age
    Json args;
    std::optional<std::string> answered;  // the code answered, or a failure
    std::size_t requests;
  };
  // A current list younger than seven days answers without a request. Once it is too old or a
  // refresh is forced, it no longer helps, and the failed request is the answer. An old-form list
  // never saves the request, but at one day it stands in after the failure; at eight days it does
  // not. An unreadable time or list counts as nothing stored.
  const std::vector<Case> cases = {
      {"current, 6 days", kCurrentList, 6 * kDay, std::nullopt, Json::object(), "Cached", 0},
      {"current, 8 days", kCurrentList, 8 * kDay, std::nullopt, Json::object(), std::nullopt, 1},
      {"current, forced", kCurrentList, 1 * kDay, std::nullopt, Json{{"forceRefresh", true}}, std::nullopt, 1},
      {"time not RFC 3339", kCurrentList, 0s, "yesterday", Json::object(), std::nullopt, 1},
      {"old form, 1 day", kOldList, 1 * kDay, std::nullopt, Json::object(), "Old", 1},
      {"old form, 8 days", kOldList, 8 * kDay, std::nullopt, Json::object(), std::nullopt, 1},
      {"unreadable", "[{\"code\":", 1 * kDay, std::nullopt, Json::object(), std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    store_services(c.list, c.age);
    // Has to follow store_services, which has just written a valid time that this one replaces.
    if (c.stamp) put("ebay_shipping_services_0_updated_at", *c.stamp);
    const std::size_t before = details_requests();
    auto list = services_of(c.args);
    EXPECT_EQ(details_requests(), before + c.requests);
    if (c.answered) {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(codes_of(*list), std::vector<std::string>{*c.answered});
    } else {
      ASSERT_FALSE(list);
      // The fake cloud answers the unscripted route with 404, and that status is carried into the
      // message.
      EXPECT_TRUE(list.error().message.starts_with("Trading API GeteBayDetails failed (404 Not Found)"))
          << list.error().message;
    }
  }
}

TEST_F(ShippingOptionsCommands, AnOldFormListIsReplacedByAReadReplyButNotUsedAfterAnUnreadableOne) {
  store_services(kOldList, 1 * kDay);
  // Two replies are given in turn: first a cut-off document with status 200, then a readable one.
  // The first shows that eBay was reached, which is a different case from a request that failed.
  ebay.script_trading("GeteBayDetails", {{FakeResponse{200, "<GeteBayDetailsResponse><Ack>", "text/xml", {}}, {}},
                                         {details_answer(service_xml("New", "New")), {}}});
  auto unreadable = services_of(Json::object());
  ASSERT_FALSE(unreadable);
  // After the unreadable reply the old list does not answer the call, yet it is not overwritten or
  // removed either.
  EXPECT_EQ(setting("ebay_shipping_services_0"), kOldList);

  // The old form never counts as fresh, so this call asks again without being forced and receives
  // the second reply.
  auto replaced = services_of(Json::object());
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(codes_of(*replaced), std::vector<std::string>{"New"});
  EXPECT_EQ(setting("ebay_shipping_services_0"), replaced->dump());
}

TEST_F(ShippingOptionsCommands, WithoutAConnectionAnOldFormListStandsInElseTheConnectionMessage) {
  // Replaces the connected answer from SetUp for the rest of this test.
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  // Nothing is stored yet, so there is no list to stand in and the connection message is returned.
  auto refused = services_of(Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "eBay is not connected. Connect eBay in Settings.");

  store_services(kOldList, 1 * kDay);
  auto stood_in = services_of(Json::object());
  ASSERT_TRUE(stood_in) << stood_in.error();
  EXPECT_EQ(codes_of(*stood_in), std::vector<std::string>{"Old"});
  // The connection is checked before the details are asked for, so neither call sends a
  // GeteBayDetails request.
  EXPECT_EQ(details_requests(), 0u);
}

TEST_F(ShippingOptionsCommands, PackagesAreAllKeptSortedAndCached) {
  // The entries cover each way a field can be absent. A blank code drops the entry, a missing
  // description is filled with the code ("Box"), and a blank one stays as empty text. A missing
  // DimensionsSupported becomes null rather than false, so unknown can be told from unsupported.
  // Surrounding spaces are cut from code and description.
  ebay.script_trading(
      "GeteBayDetails",
      details_answer("<ShippingPackageDetails><ShippingPackage> Tube </ShippingPackage>"
                     "<Description>  Mailing tube </Description><DimensionsSupported>true</DimensionsSupported>"
                     "</ShippingPackageDetails>"
                     "<ShippingPackageDetails><ShippingPackage>Box</ShippingPackage></ShippingPackageDetails>"
                     "<ShippingPackageDetails><ShippingPackage>   </ShippingPackage></ShippingPackageDetails>"
                     "<ShippingPackageDetails><ShippingPackage>Blank</ShippingPackage><Description> </Description>"
                     "</ShippingPackageDetails>"));
  auto first = packages_of(Json{{"siteId", 3}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Json::parse(R"([{"code":"Blank","description":"","dimensions_supported":null},)"
                                R"({"code":"Box","description":"Box","dimensions_supported":null},)"
                                R"({"code":"Tube","description":"Mailing tube","dimensions_supported":true}])"));
  EXPECT_NE(ebay.trading_requests("GeteBayDetails")[0].body.find("<DetailName>ShippingPackageDetails</DetailName>"),
            std::string::npos);
  // Packages use their own key for each site, apart from the services, so storing one list does
  // not replace the other.
  EXPECT_EQ(setting("ebay_shipping_packages_3"), first->dump());

  auto second = packages_of(Json{{"siteId", 3}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(details_requests(), 1u);
}

TEST(ShippingDetailsReaders, AnswersWithoutEntriesAreEmptyAndUnreadableOnesFail) {
  // A reply that carries only errors is still a readable document, so both readers return an empty
  // list and not a failure.
  const std::string errors_only = details_answer_xml(
      "<Errors><ShortMessage>Bad</ShortMessage><SeverityCode>Error</SeverityCode></Errors>");
  auto services = api::parse_shipping_service_details_response(errors_only);
  ASSERT_TRUE(services) << services.error();
  EXPECT_TRUE(services->empty());
  auto packages = api::parse_shipping_package_details_response(errors_only);
  ASSERT_TRUE(packages) << packages.error();
  EXPECT_TRUE(packages->empty());

  EXPECT_FALSE(api::parse_shipping_service_details_response("not xml"));
  // One value that is neither true nor false fails the whole reply; it is not read as null, and
  // the entry is not skipped.
  EXPECT_FALSE(api::parse_shipping_package_details_response(
      details_answer_xml("<ShippingPackageDetails><ShippingPackage>A</ShippingPackage>"
                         "<DimensionsSupported>maybe</DimensionsSupported></ShippingPackageDetails>")));
}

}  // namespace shipping_options_test_detail
}  // namespace kerbonix::ebay::categories
