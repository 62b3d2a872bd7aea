// The category id and path of a Browse item summary: trimmed texts, the first
// entry of "categories" standing in, and paths built from labels.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/browse_items.hpp"

namespace kerbonix::ebay::api {
namespace browse_items_test_detail {

TEST(BrowseItemCategory, TheIdIsTheItemsOwnElseTheFirstCategorys) {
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

}  // namespace browse_items_test_detail
}  // namespace kerbonix::ebay::api
