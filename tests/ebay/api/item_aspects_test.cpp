// The description text and the aspect map read from an item eBay returned.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/item_aspects.hpp"

namespace kerbonix::ebay::api {
namespace item_aspects_test {

Json item_json(const char* text) { return Json::parse(text); }

// A shortDescription that is present decides even when it is empty or null, and `description` is
// then not used as a fallback. In a list, objects and blank entries are skipped and the rest is
// joined with ", ". Tag removal also drops a lone ">" and everything from an unclosed "<" on, but
// leaves entities such as "&amp;" as they are.
TEST(EbayItemDescriptionText, FirstMemberDecidesAndTagsGo) {
  struct Case {
    const char* item;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"description":"<p>Mint <b>vinyl</b></p>"})", "Mint vinyl"},
      {R"({"shortDescription":"","description":"text"})", std::nullopt},
      {R"({"shortDescription":null,"description":"text"})", std::nullopt},
      {R"({"itemDescription":[" a ",{"x":1},3,"","<i>b</i>"]})", "a, 3, b"},
      {R"({"description":"a > b &amp; c <unclosed"})", "a  b &amp; c"},
      {R"({"description":12.5})", "12.5"},
      {R"({"description":"<br/>  "})", std::nullopt},
      {R"({"title":"x"})", std::nullopt},
      {R"("not an item")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ebay_item_description_text(item_json(c.item)), c.text) << c.item;
}

TEST(JsonValueText, ScalarsOnly) {
  EXPECT_EQ(json_value_text(Json(12)), "12");
  EXPECT_EQ(json_value_text(Json(-1.5)), "-1.5");
  EXPECT_EQ(json_value_text(Json(" x ")), "x");
  EXPECT_EQ(json_value_text(Json(" ")), std::nullopt);
  EXPECT_EQ(json_value_text(Json(true)), std::nullopt);
  EXPECT_EQ(json_value_text(Json::array({"x"})), std::nullopt);
}

TEST(FindTextIgnoringKeyCase, FirstMatchByAscendingName) {
  // "Brand" sorts before "brand" whatever the written order.
  const Json object = item_json(R"({"brand":"second","BRAND":"first-upper","Brand":"middle","ÉTAT":"neuf"})");
  // Upper case letters sort before lower case ones in ASCII, so "BRAND" comes ahead of "Brand" and
  // "brand".
  EXPECT_EQ(find_text_ignoring_key_case(object, "bRaNd"), "first-upper");
  // Case is ignored beyond ASCII too: "É" matches "é".
  EXPECT_EQ(find_text_ignoring_key_case(object, "état"), "neuf");
  EXPECT_EQ(find_text_ignoring_key_case(item_json(R"({"a":" ","A":"x"})"), "a"), "x");
  EXPECT_EQ(find_text_ignoring_key_case(object, "model"), std::nullopt);
  EXPECT_EQ(find_text_ignoring_key_case(Json::array(), "a"), std::nullopt);
}

// Format goes from "LP" to "Vinyl" to "Record" as later sources overwrite it, but Color keeps its
// localizedAspects text although the product has "Black". Numbers depend on the place: the 5 in
// the `values` of localizedAspects is dropped, while Zed, Label and MPN keep theirs. An entry
// whose name is blank or not text is ignored, the empty `gtins` adds nothing, and the identity
// "Other" does not replace the brand "Acme".
TEST(ExtractEbayItemAspects, PrecedenceOfTheSources) {
  const Json item = item_json(R"({
    "localizedAspects": [
      {"name": "Color", "values": ["Red", " Blue ", {"value": "Green"}, {"localizedValue": "Pink"}, 5]},
      {"name": "Format", "value": "LP"},
      {"name": " Size ", "value": 12},
      {"name": "Blank", "values": [" ", ""]},
      {"name": 7, "value": "x"}
    ],
    "itemSpecifics": [{"name": "Format", "value": "Vinyl"}],
    "aspects": {"Zed": ["a", 2, {"value": "no"}], "Year": 1999, "Format": "Record"},
    "product": {
      "aspectGroups": [{"aspects": [
        {"localizedName": "Color", "localizedValues": ["Black"]},
        {"name": "Label", "values": ["Blue Note", 1]},
        {"localizedName": " ", "value": "x"},
        {"name": "Speed", "value": 33}
      ]}],
      "brand": "Acme",
      "mpns": ["M1", 2],
      "gtins": [],
      "additionalProductIdentities": [{"productIdentity": [
        {"identifierType": "ISBN", "identifierValue": " 123 "},
        {"identifierType": "Brand", "identifierValue": "Other"}
      ]}]
    }
  })");
  const EbayItemAspectMap expected{
      {"Color", "Red, Blue, Green, Pink"},
      {"Format", "Record"},  // later sources of steps 1 to 4 replace earlier ones
      {"Size", "12"},
      {"Zed", "a, 2"},
      {"Year", "1999"},
      {"Label", "Blue Note, 1"},
      {"Speed", "33"},
      {"Brand", "Acme"},
      {"MPN", "M1, 2"},
      {"ISBN", "123"},
  };
  EXPECT_EQ(extract_ebay_item_aspects(item), expected);
}

// Brand is offered by both the aspect groups and `brand` of the product, and neither may replace
// the item's own value.
TEST(ExtractEbayItemAspects, ProductOnlyFillsMissingNames) {
  const Json item = item_json(R"({
    "localizedAspects": [{"name": "Brand", "value": "Own"}],
    "product": {"brand": "Acme", "aspectGroups": [{"aspects": [{"name": "Brand", "value": "Group"}]}]}
  })");
  EXPECT_EQ(extract_ebay_item_aspects(item), (EbayItemAspectMap{{"Brand", "Own"}}));
  // An item that is not an object gives an empty map, not an error.
  EXPECT_TRUE(extract_ebay_item_aspects(item_json("[1]")).empty());
}

// A missing or blank value, or a blank name, adds nothing. The two inserts differ on a name
// already there: insert_trimmed_entry replaces "1" with "2", whereas insert_entry_if_absent keeps
// the "2". The latter must trim before it looks, or " A" would not be recognised as "A".
TEST(AspectMapInserts, TrimmedAndNeverBlank) {
  EbayItemAspectMap map;
  insert_trimmed_entry(map, " A ", std::string(" 1 "));
  insert_trimmed_entry(map, "B", std::nullopt);
  insert_trimmed_entry(map, "C", std::string("  "));
  insert_trimmed_entry(map, "  ", std::string("x"));
  EXPECT_EQ(map, (EbayItemAspectMap{{"A", "1"}}));
  insert_trimmed_entry(map, "A", std::string("2"));
  insert_entry_if_absent(map, " A", std::string("3"));
  insert_entry_if_absent(map, "D ", std::string("4"));
  EXPECT_EQ(map, (EbayItemAspectMap{{"A", "2"}, {"D", "4"}}));
  // The bare 3 gives no text here, and the object gives its localizedValue, not the number in
  // `value`.
  EXPECT_EQ(join_value_texts(item_json(R"([" ", 3, {"value": 1, "localizedValue": "L"}])")), "L");
  EXPECT_EQ(join_value_texts(item_json("[]")), std::nullopt);
}

}  // namespace item_aspects_test
}  // namespace kerbonix::ebay::api
