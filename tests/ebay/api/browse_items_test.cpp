// What is read of Browse items: prices (finite only), the category id and
// path (trimmed texts, the first entry of "categories" standing in, paths
// built from labels), and whole summaries and get-item answers as records.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/browse_items.hpp"

namespace kerbonix::ebay::api {
namespace browse_items_test_detail {

TEST(BrowseItemCategory, TheIdIsTheItemsOwnElseTheFirstCategorys) {
  // Ids are text: the number 625 does not count, and the item falls back on its categories, as it
  // does for blank text. The fallback looks at the first category and no further, so the third row
  // has no id although its second category has "2". An input that is not an object gives no id.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"categoryId":" 625 ","categories":[{"categoryId":"1"}]})", "625"},
      {R"({"categoryId":"  ","categories":[{"categoryId":" 1 "},{"categoryId":"2"}]})", "1"},
      {R"({"categoryId":625,"categories":[{"categoryName":"x"},{"categoryId":"2"}]})", std::nullopt},
      {R"({"categories":[]})", std::nullopt},
      {R"("625")", std::nullopt},
  };
  for (const auto& [item, id] : cases) EXPECT_EQ(read_item_category_id(Json::parse(item)), id) << item;
}

TEST(BrowseItemCategory, ThePathIsTheItemsOwnElseBuiltFromItsCategories) {
  // A path text is split at |, its parts are trimmed and blank ones dropped. Lists run from the
  // leaf up and are reversed: R then M gives "M > R". An entry's label is its categoryName, its
  // name, the plain text itself or a categoryId that is text, so "9" serves and 7 does not. Where
  // an entry without a label comes first, as with id 5, there is no path, not a path of M alone.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"categoryPath":" Cameras|Film | |Lenses "})", "Cameras > Film > Lenses"},
      {R"({"categoryPath":" Cameras > Lenses "})", "Cameras > Lenses"},
      {R"({"categoryPath":" | ","categories":[{"categoryName":"R"},{"name":"M"}]})", "M > R"},
      {R"({"categoryPath":[{"categoryName":"Leaf"},"Root"]})", "Root > Leaf"},
      {R"({"categoryPath":[{"categoryId":7}],"categories":["Leaf","Top"]})", "Top > Leaf"},
      {R"({"categoryPath":5,"categories":[{"categoryId":"9"}]})", "9"},
      {R"({"categories":[{"categoryId":5},{"categoryName":"M"}]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [item, path] : cases) EXPECT_EQ(read_item_category_path(Json::parse(item)), path) << item;
}

TEST(BrowseItemPrice, ReadsFiniteNumbersAndNumberTextsWithACurrency) {
  // A text has to be a number from its first character to its last, so a space, a comma or a
  // second sign rejects it. One leading + is accepted, and +1.5e1 reads as 15. 1e999 is too large
  // for a double, and nan and inf are not finite, so they give no price, while a negative number
  // does. The currency has to be text that is not blank, and it is trimmed.
  const std::vector<std::pair<std::string, std::optional<ItemPrice>>> cases = {
      {R"({"value":12,"currency":" USD "})", ItemPrice{12.0, "USD"}},
      {R"({"value":"12.50","currency":"USD"})", ItemPrice{12.5, "USD"}},
      {R"({"value":"+1.5e1","currency":"EUR"})", ItemPrice{15.0, "EUR"}},
      {R"({"value":"-2","currency":"EUR"})", ItemPrice{-2.0, "EUR"}},
      {R"({"value":" 12.50","currency":"USD"})", std::nullopt},
      {R"({"value":"12.50 ","currency":"USD"})", std::nullopt},
      {R"({"value":"12,50","currency":"USD"})", std::nullopt},
      {R"({"value":"+-2","currency":"USD"})", std::nullopt},
      {R"({"value":"","currency":"USD"})", std::nullopt},
      {R"({"value":"nan","currency":"USD"})", std::nullopt},
      {R"({"value":"NaN","currency":"USD"})", std::nullopt},
      {R"({"value":"inf","currency":"USD"})", std::nullopt},
      {R"({"value":"-Infinity","currency":"USD"})", std::nullopt},
      {R"({"value":"1e999","currency":"USD"})", std::nullopt},
      {R"({"value":12,"currency":"  "})", std::nullopt},
      {R"({"value":12,"currency":5})", std::nullopt},
      {R"({"value":12})", std::nullopt},
      {R"({"value":null,"currency":"USD"})", std::nullopt},
      {R"("12 USD")", std::nullopt},
  };
  for (const auto& [price, expected] : cases) EXPECT_EQ(read_item_price(Json::parse(price)), expected) << price;
  // A JSON number that is not finite can only come from a value built in memory.
  const Json infinite = {{"value", std::numeric_limits<double>::infinity()}, {"currency", "USD"}};
  EXPECT_FALSE(read_item_price(infinite));
}

TEST(BrowseItemPrice, FreeShippingTypesAreMatchedOnLettersAndDigits) {
  // Signs and spaces are dropped and case is ignored before the comparison: F-R-E-E becomes free
  // and matches, F R E becomes fre and does not.
  for (const char* type : {"FREE", "Free shipping", "free_shipping", "F-R-E-E"}) EXPECT_TRUE(is_free_shipping_type(type)) << type;
  for (const char* type : {"FIXED", "FRE", "F R E", "", "CALCULATED"}) EXPECT_FALSE(is_free_shipping_type(type)) << type;
}

struct SummaryCase {
  const char* name;
  std::string members;  // added to an entry with id "1" and a price of 20 USD
  std::optional<double> shipping_cost;
};

TEST(BrowseItemSummary, ShippingIsTheCheapestUsableCostInTheItemsCurrency) {
  // Free shipping counts as 0 and so beats 5.00 and 3.50. Set on the entry itself, it also beats
  // the cost of 7 beside it. Currencies are compared as they are written, so 1.00 usd is passed
  // over for 4.00 USD.
  const std::vector<SummaryCase> cases = {
      {"no shipping information", "", std::nullopt},
      {"two options and a free one",
       R"("shippingOptions":[{"shippingCost":{"value":"5.00","currency":"USD"}},)"
       R"({"shippingCost":{"value":"3.50","currency":"USD"}},{"shippingCostType":"FREE"}])",
       0.0},
      {"the cheaper of two options", R"("shippingOptions":[{"shippingCost":{"value":"5.00","currency":"USD"}},)"
                                     R"({"shippingCost":{"value":3.5,"currency":"USD"}}])",
       3.5},
      {"a cost in another currency is ignored",
       R"("shippingOptions":[{"shippingCost":{"value":"1.00","currency":"usd"}},)"
       R"({"shippingCost":{"value":"4.00","currency":"USD"}}])",
       4.0},
      {"only a cost in another currency", R"("shippingCost":{"value":"1.00","currency":"EUR"})", std::nullopt},
      {"the entry's own cost", R"("shippingCost":{"value":"7","currency":"USD"})", 7.0},
      {"the entry's own free type", R"("shippingCostType":"Free shipping","shippingCost":{"value":"7","currency":"USD"})",
       0.0},
      {"a cost that is not a number is ignored",
       R"("shippingOptions":[{"shippingCost":{"value":"nan","currency":"USD"}},)"
       R"({"shippingCost":{"value":"inf","currency":"USD"}},{"shippingCost":{"value":"6","currency":"USD"}}])",
       6.0},
      {"only costs that are not numbers", R"("shippingCost":{"value":"-inf","currency":"USD"})", std::nullopt},
  };
  for (const SummaryCase& c : cases) {
    // The comma comes with the members, as a trailing comma without them would make the JSON
    // invalid and Json::parse throw.
    const std::string text = std::string(R"({"itemId":"1","price":{"value":20,"currency":"USD"})") +
                             (c.members.empty() ? "" : ",") + c.members + "}";
    const auto item = parse_browse_item_summary(Json::parse(text));
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->shipping_cost, c.shipping_cost) << c.name;
    // The total exists where the shipping cost is known: 20 + 3.5 = 23.5, and 20 with free
    // shipping. An unknown cost gives no total, not 20, which would pass for a full price.
    EXPECT_EQ(item->total_price, c.shipping_cost ? std::optional<double>(20 + *c.shipping_cost) : std::nullopt)
        << c.name;
  }
}

TEST(BrowseItemSummary, UnusableEntriesAreDroppedAndTheRestKeptInOrder) {
  // Six of the nine entries fail on their id, price or currency, and one is not an object. Price
  // texts follow the rules of read_item_price, so " 12.50" and 1e400 cost the entry its place.
  const Json summaries = Json::parse(R"([
    {"itemId":"  ","price":{"value":1,"currency":"USD"}},
    {"itemId":"no-price"},
    {"itemId":"no-currency","price":{"value":1}},
    {"itemId":"spaced-price","price":{"value":" 12.50","currency":"USD"}},
    {"itemId":"nan-price","price":{"value":"nan","currency":"USD"}},
    {"itemId":"huge-price","price":{"value":"1e400","currency":"USD"}},
    {"itemId":" v1|2|0 ","title":"  ","price":{"value":"12.50","currency":"USD"},
     "condition":" Used ","categories":[{"categoryId":"625","categoryName":"R"},{"categoryName":"M"}],
     "buyingOptions":[" FIXED_PRICE ","",7,"BEST_OFFER"],"itemWebUrl":" https://www.ebay.com/itm/2 ",
     "image":{"imageUrl":""}},
    {"itemId":"3","title":"Lens","price":{"value":5,"currency":"USD"},"buyingOptions":[],
     "image":{"imageUrl":" https://i.ebayimg.com/3.jpg "}},
    "not an object"
  ])");
  const auto items = parse_browse_item_summaries(summaries);
  ASSERT_EQ(items.size(), 2u);
  // Members not named here keep their defaults, so comparing the whole record also shows that the
  // blank image link gives no image and that no shipping cost is set. The buying options lose the
  // blank text and the 7.
  const EbayResultItem first{.item_id = "v1|2|0",
                             .title = "Untitled",
                             .price = 12.5,
                             .currency = "USD",
                             .condition = "Used",
                             .category_id = "625",
                             .category_path = "M > R",
                             .buying_options = std::vector<std::string>{"FIXED_PRICE", "BEST_OFFER"},
                             .item_url = "https://www.ebay.com/itm/2"};
  EXPECT_EQ(items[0], first);
  EXPECT_EQ(items[1].title, "Lens");
  // An empty list gives no value, not an empty vector.
  EXPECT_FALSE(items[1].buying_options);
  EXPECT_EQ(items[1].image_url, "https://i.ebayimg.com/3.jpg");
  EXPECT_TRUE(parse_browse_item_summaries(Json::parse(R"({"itemId":"1"})")).empty());
}

TEST(BrowseItemDetails, AGetItemAnswerBecomesDetailsUnderTheIdItWasFetchedBy) {
  // The id passed in wins over the answer's own "other", so the details stay under the id that was
  // asked for. A missing price does not reject the answer, as it would a summary.
  const auto bare = parse_browse_item_details("v1|9|0", Json::parse(R"({"itemId":"other"})"));
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(bare, (EbayBrowseItemDetails{.item_id = "v1|9|0", .title = "Untitled"}));

  const auto unpriced =
      parse_browse_item_details("9", Json::parse(R"({"title":"Camera","price":{"value":"inf","currency":"USD"}})"));
  // An infinite price takes its currency with it, so a currency is not left standing without an
  // amount.
  EXPECT_FALSE(unpriced.price);
  EXPECT_FALSE(unpriced.currency);

  const auto full = parse_browse_item_details("9", Json::parse(R"({
    "title":" Nikon F3 ","shortDescription":"<b>Body</b> only","price":{"value":"150.00","currency":"USD"},
    "categoryId":"15230","categoryPath":"Cameras|Film Cameras","condition":"Used",
    "localizedAspects":[{"name":"Brand","value":"Nikon"}],"itemWebUrl":"https://www.ebay.com/itm/9",
    "image":{"imageUrl":"https://i.ebayimg.com/9.jpg"}})"));
  EXPECT_EQ(full.title, "Nikon F3");
  // Read from shortDescription, with the HTML tags removed.
  EXPECT_EQ(full.description, "Body only");
  EXPECT_EQ(full.price, 150.0);
  EXPECT_EQ(full.currency, "USD");
  EXPECT_EQ(full.category_id, "15230");
  EXPECT_EQ(full.category_path, "Cameras > Film Cameras");
  EXPECT_EQ(full.condition, "Used");
  EXPECT_EQ(full.item_specifics, (EbayTextMap{{"Brand", "Nikon"}}));
  EXPECT_EQ(full.item_url, "https://www.ebay.com/itm/9");
  EXPECT_EQ(full.image_url, "https://i.ebayimg.com/9.jpg");
}

}  // namespace browse_items_test_detail
}  // namespace kerbonix::ebay::api
