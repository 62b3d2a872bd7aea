// Shipping services and packages: built from GeteBayDetails entries, cached
// as JSON and read back; and the two readers of a listing's shipping options.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/shipping_records.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace shipping_records_test {

template <class T>
std::string shipping_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(EbayShippingServiceFromDetails, FillsEachFieldByItsRule) {
  struct Case {
    const char* name;
    ShippingServiceDetails entry;
    const char* written;  // null: no record
  } cases[] = {
      {"code trimmed, no description: the code stands in; flags default to false",
       {.shipping_service = "  USPSPriority \t"},
       R"({"code":"USPSPriority","description":"USPSPriority","service_type":null,"international":false,)"
       R"("service_id":null,"shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":false,)"
       R"("supported_packages":[]})"},
      {"the description keeps its spaces; ShippingServiceType wins over ServiceType",
       {.shipping_service = "A", .description = " Fast ", .international_service = true,
        .shipping_service_type = " Flat ", .service_type = {"Calculated"}, .shipping_service_id = 7,
        .shipping_time_min = 1, .shipping_time_max = 3, .valid_for_selling_flow = true,
        .shipping_package = {"P", " ", " P "}},
       R"({"code":"A","description":" Fast ","service_type":"Flat","international":true,"service_id":7,)"
       R"("shipping_time_min":1,"shipping_time_max":3,"valid_for_selling_flow":true,"supported_packages":["P","P"]})"},
      {"the first non-blank ServiceType",
       {.shipping_service = "A", .description = "d", .service_type = {"  ", " Calculated "}},
       R"({"code":"A","description":"d","service_type":"Calculated","international":false,"service_id":null,)"
       R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":false,"supported_packages":[]})"},
      {"a blank ShippingServiceType means no type, whatever ServiceType says",
       {.shipping_service = "A", .description = "d", .shipping_service_type = " ", .service_type = {"Flat"}},
       R"({"code":"A","description":"d","service_type":null,"international":false,"service_id":null,)"
       R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":false,"supported_packages":[]})"},
      {"a blank code gives no record", {.shipping_service = " ", .description = "d"}, nullptr},
      {"a missing code gives no record", {.description = "d"}, nullptr},
  };
  for (const auto& c : cases) {
    const auto service = ebay_shipping_service_from_details(c.entry);
    if (!c.written) {
      EXPECT_FALSE(service) << c.name;
      continue;
    }
    ASSERT_TRUE(service) << c.name;
    EXPECT_EQ(records::encode_text(*service), c.written) << c.name;
  }
}

TEST(EbayShippingPackageFromDetails, TrimsTheDescriptionUnlikeAService) {
  const auto package = ebay_shipping_package_from_details({.shipping_package = " Box ", .description = " Big box "});
  ASSERT_TRUE(package);
  EXPECT_EQ(records::encode_text(*package), R"({"code":"Box","description":"Big box","dimensions_supported":null})");

  const auto bare = ebay_shipping_package_from_details({.shipping_package = "Env", .dimensions_supported = false});
  ASSERT_TRUE(bare);
  EXPECT_EQ(records::encode_text(*bare), R"({"code":"Env","description":"Env","dimensions_supported":false})");

  EXPECT_FALSE(ebay_shipping_package_from_details({.shipping_package = "\t", .description = "x"}));
}

TEST(EbayShippingServiceList, ReadsTheCachedForms) {
  // Without `supported_packages` (an older cache) and as an eight-element array.
  auto list = records::decode_text<std::vector<EbayShippingService>>(
      R"([{"code":"A","description":"a","international":true,"valid_for_selling_flow":false,"Code":1},)"
      R"(["B","b",null,false,5,null,2,true]])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[0].supported_packages.empty());
  EXPECT_EQ((*list)[1].service_id, 5);
  EXPECT_EQ((*list)[1].shipping_time_max, 2);
  EXPECT_EQ(records::encode_text(*list),
            R"([{"code":"A","description":"a","service_type":null,"international":true,"service_id":null,)"
            R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":false,"supported_packages":[]},)"
            R"({"code":"B","description":"b","service_type":null,"international":false,"service_id":5,)"
            R"("shipping_time_min":null,"shipping_time_max":2,"valid_for_selling_flow":true,"supported_packages":[]}])");
}

TEST(EbayShippingServiceList, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"code":"A","description":"a","valid_for_selling_flow":true}])", "missing field `international`"},
      {R"([{"code":"A","description":"a","international":true,"valid_for_selling_flow":true,"shipping_time_max":3.5}])",
       "invalid type: floating point `3.5`, expected i64"},
      {R"([{"code":"A","description":"a","international":true,"valid_for_selling_flow":true,"supported_packages":null}])",
       "invalid type: null, expected a sequence"},
      {R"([["A","a",null,false,null,null,null]])",
       "invalid length 7, expected struct EbayShippingService with 9 elements"},
      {R"(["A"])", "invalid type: string \"A\", expected struct EbayShippingService"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(shipping_error_of(records::decode<std::vector<EbayShippingService>>(Json::parse(text))), message)
        << text;
  }
  EXPECT_EQ(shipping_error_of(records::decode<std::vector<EbayShippingPackage>>(
                Json::parse(R"([{"code":"A","description":"a","dimensions_supported":"true"}])"))),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(shipping_error_of(records::decode<std::vector<EbayShippingPackage>>(Json::parse(R"([["A","a"]])"))),
            "invalid length 2, expected struct EbayShippingPackage with 3 elements");
}

TEST(ShippingServiceOptionPayload, TheTwoReadersOfOneText) {
  using Five = ShippingServiceOptionPayload;
  using Three = publish_check::ShippingServiceOptionPayload;
  const std::string full = R"([{"service":"A","cost":2,"additional_cost":1.5,"priority":1,"free":false}])";
  auto five = records::decode_text<std::vector<Five>>(full);
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ((*five)[0].cost, 2.0);
  EXPECT_EQ((*five)[0].additional_cost, 1.5);
  EXPECT_EQ((*five)[0].priority, 1);
  auto three = records::decode_text<std::vector<Three>>(full);
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ((*three)[0].service, "A");
  EXPECT_EQ((*three)[0].free, false);

  // Nulls and missing keys are both absent.
  auto sparse = records::decode_text<std::vector<Five>>(R"([{"service":"A","cost":null,"free":null}, {}])");
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_EQ((*sparse)[0].cost, std::nullopt);
  EXPECT_EQ((*sparse)[0].priority, std::nullopt);
  EXPECT_EQ((*sparse)[0].free, std::nullopt);

  struct Case {
    const char* text;
    bool five_reads;
    bool three_reads;
  } cases[] = {
      {R"([{"service":"A","priority":1.5}])", false, true},  // the three-key reader skips priority
      {R"([{"service":"A","additional_cost":"1"}])", false, true},
      {R"([{"service":"A","cost":"2"}])", false, false},  // a number in a string fails both
      {R"([["A",2,null]])", false, true},                 // array forms differ in length
      {R"([["A",2,1,3,true]])", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::decode_text<std::vector<Five>>(c.text).has_value(), c.five_reads) << c.text;
    EXPECT_EQ(records::decode_text<std::vector<Three>>(c.text).has_value(), c.three_reads) << c.text;
  }
  EXPECT_EQ(shipping_error_of(records::decode<std::vector<Five>>(Json::parse(R"([["A",2,null]])"))),
            "invalid length 3, expected struct ShippingServiceOptionPayload with 5 elements");
}

}  // namespace shipping_records_test
}  // namespace kerbonix::ebay::api
