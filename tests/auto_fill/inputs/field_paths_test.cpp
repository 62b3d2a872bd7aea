// Auto Fill's field paths, cleared values and the item-specific name index.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "item_specifics/key_helpers.hpp"
#include "auto_fill/inputs/field_paths.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

TEST(AutoFillFieldPath, OneNamePerField) {
  // The expected name is built with the canonical key function, so the test holds whichever
  // spelling that function picks for the alias group.
  const std::string label = "item_specifics." + item_specifics::canonical_item_specific_key("record_label");
  struct Case {
    const char* path;
    std::string normalized;
  };
  for (const Case& c : std::vector<Case>{
           {" Title ", "title"},
           {"DESCRIPTION", "description"},
           {"item_specifics.Record Label", label},
           {"item_specifics.label", label},  // an alias of the same group
           {"Item_Specifics.Brand", ""},     // the prefix is case-sensitive
           {"price", ""},
           {"item_specifics.!!!", ""},
       }) {
    // An empty result means the path names no Auto Fill field: "price" is not one of them, and
    // "!!!" leaves no key after the prefix.
    EXPECT_EQ(normalize_auto_fill_field_path(c.path), c.normalized) << c.path;
  }
}

TEST(AutoFillFieldPath, CustomItemSpecificsAreThoseNoAliasOfWhichIsKnown) {
  const std::unordered_set<std::string> known = {"record_label"};
  // The known set holds "record_label" and the path says "Label"; a plain text comparison would
  // wrongly call it custom.
  EXPECT_FALSE(is_custom_item_specific_path("item_specifics.Label", known));  // same alias group
  EXPECT_TRUE(is_custom_item_specific_path("item_specifics.Mood", known));
  EXPECT_TRUE(is_custom_item_specific_path("item_specifics.Mood", {}));
  EXPECT_FALSE(is_custom_item_specific_path("title", known));
  // A name with no key in it is not custom either, even though it is missing from the known set.
  EXPECT_FALSE(is_custom_item_specific_path("item_specifics.--", known));
}

TEST(AutoFillFieldPath, ClearedPathsHoldUntilTheValueIsTheClearedOne) {
  const AutoFillUserBlocks blocks = {{"item_specifics.color", "Blue"}, {"title", ""}};
  EXPECT_TRUE(is_user_cleared_path(blocks, "item_specifics.Color", "Blue", std::nullopt));
  // "blue!" equals "Blue" once case and punctuation are dropped, so the block no longer applies.
  // "Red" differs, and so does having no value at all, and both leave the path cleared.
  EXPECT_FALSE(is_user_cleared_path(blocks, "item_specifics.Color", "Blue", "blue!"));
  EXPECT_TRUE(is_user_cleared_path(blocks, "item_specifics.Color", "Blue", "Red"));
  // Two values that compact to nothing do not count as a match, so the block stays.
  EXPECT_TRUE(is_user_cleared_path(blocks, " title ", "--", "!!"));  // both compact to nothing
  EXPECT_FALSE(is_user_cleared_path(blocks, "description", "x", std::nullopt));
}

TEST(ItemSpecificNameIndex, ListingSpellingWinsOverTemplateAndNames) {
  const std::string template_fields = R"([{"key":"label"},{"key":"Genre"}])";
  const std::vector<std::string> names = {"Record Label", "Style"};
  // With no listing, the template's "label" claims the alias group and the later "Record Label"
  // cannot rename it.
  const auto by_template = build_item_specific_alias_index(template_fields, names);
  // The template registered the group first; the later name keeps nothing of it.
  EXPECT_EQ(resolve_item_specific_field_path("item_specifics.record label", by_template), "item_specifics.label");
  // No template field covers this group, so the spelling comes from the name list.
  EXPECT_EQ(resolve_item_specific_field_path("item_specifics.style", by_template), "item_specifics.Style");

  const auto by_listing =
      build_item_specific_name_index(R"({"Record Label":"Blue Note","":"x"})", template_fields, names);
  // The same lookup now gives the listing's own spelling, because the listing registers its names
  // before the template does.
  EXPECT_EQ(resolve_item_specific_field_path("item_specifics.record label", by_listing),
            "item_specifics.Record Label");
  // The listing says nothing about this group, so the template's spelling still applies.
  EXPECT_EQ(resolve_item_specific_field_path("item_specifics.genre", by_listing), "item_specifics.Genre");
  // Paths that resolve to no entry come back exactly as given, outer spaces included.
  for (const char* unchanged : {"title", " item_specifics.Mood ", "item_specifics.!!"}) {
    EXPECT_EQ(resolve_item_specific_field_path(unchanged, by_listing), unchanged);
  }
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
