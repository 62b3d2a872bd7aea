// Names keyed by their item-specific key.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "item_specifics/key_helpers.hpp"

namespace kerbonix::item_specifics {
namespace {

TEST(NameForms, UniqueNormalizedNamesKeepTheFirstSpelling) {
  // Names are compared in normalized form, so record-label repeats Record Label. A new name is
  // stored trimmed, and "--" leaves nothing to add.
  std::vector<std::string> names{"Record Label"};
  push_unique_normalized_name(names, "record-label");
  push_unique_normalized_name(names, "  Brand ");
  push_unique_normalized_name(names, "BRAND");
  push_unique_normalized_name(names, "--");
  EXPECT_EQ(names, (std::vector<std::string>{"Record Label", "Brand"}));

  const Json object = Json::parse(R"({"record_label": 1, "Brand": 2, "Record Label": 3, "label": 4})");
  // The cursor keeps its place between calls, so each call finds the next match. Parsed keys are
  // visited in sorted order, which puts Record Label before record_label.
  JsonKeyCursor cursor(object);
  EXPECT_EQ(find_name_matching_normalized(cursor, "record_label"), "Record Label");
  EXPECT_EQ(find_name_matching_normalized(cursor, "record_label"), "record_label");
  EXPECT_EQ(find_name_matching_normalized(cursor, "record_label"), std::nullopt);
}

}  // namespace
}  // namespace kerbonix::item_specifics
