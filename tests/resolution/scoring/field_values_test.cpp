// Field paths and the written forms of values.

#include "resolution/scoring/field_values.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kerbonix::resolution::scoring {
namespace {

// Checks the text rules on which comparing and merging field values rests: paths reduced to bare
// keys, compact match keys, casing classes, the choice of one spelling for a group, clamped scores
// and the merging of alias fields. The choice of a spelling applies its criteria in order, so its
// cases hold the earlier criteria equal to reach the later ones.
TEST(FieldPaths, BareKeyDropsOnePrefixOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  item_specifics.Record Label ", "record_label"},
      {"Item_Specifics.Color", "item_specifics_color"},
      {"item:Brand", "brand"},
      {"product_details.", ""},
      {"product_details.Screen Size", "screen_size"},
      {"item_specifics.item:x", "item_x"},
      {"Title", "title"},
      {"", ""},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(normalized_key_from_field_path(path), key) << path;
}

TEST(FieldValues, CompactMatchKeys) {
  EXPECT_EQ(compact_match_key("33 RPM"), compact_match_key("33rpm"));
  // Letters outside ASCII are dropped along with the punctuation, so just the digit is left.
  EXPECT_EQ(compact_match_key("\u00dc-2"), "2");
  // A value made of punctuation gives an empty key, so callers must expect one.
  EXPECT_EQ(compact_match_key("--//--"), "");
}

TEST(FieldValues, TextCasingClasses) {
  // Uniform means a single case throughout, but short texts such as ABC or x count as regular. The
  // accented capital shows that case is recognised beyond ASCII.
  const std::vector<std::pair<std::string, TextCasing>> cases = {
      {"Abbey Road", TextCasing::regular}, {"abbey road", TextCasing::uniform},
      {"ABBEY ROAD", TextCasing::uniform}, {"ABC", TextCasing::regular},
      {"DVDs", TextCasing::irregular},     {"THe Wall", TextCasing::irregular},
      {"x", TextCasing::regular},          {"\u00c9COLE NATIONALE", TextCasing::uniform},
  };
  for (const auto& [text, casing] : cases) EXPECT_EQ(text_casing_class(text), casing) << text;
}

TEST(FieldValues, RepresentativeValue) {
  const std::string spaced = "Abbey  Road";
  // The double space in the ebay value is collapsed, so it supports the same spelling as discogs.
  std::vector<CandidateValueRef> values = {
      {std::nullopt, "discogs", "r1", "Abbey Road"},
      {std::nullopt, "kerboai", std::nullopt, "ABBEY ROAD"},
      {std::nullopt, "ebay", "r2", spaced},
  };
  EXPECT_EQ(choose_representative_value(values), "Abbey Road");  // two sources against one

  EXPECT_EQ(choose_representative_value({{1, "ebay", {}, "  "}, {2, "discogs", {}, ""}}), std::nullopt);
  // One source each: better casing wins over a higher score.
  EXPECT_EQ(choose_representative_value({{90, "ebay", {}, "ABBEY ROAD"}, {10, "discogs", {}, "Abbey Road"}}),
            "Abbey Road");
  // Same casing: more results (one result id counts once), then punctuation.
  EXPECT_EQ(choose_representative_value({{std::nullopt, "ebay", "r1", "acdc"},
                                         {std::nullopt, "ebay", "r1", "acdc"},
                                         {std::nullopt, "ebay", {}, "ac/dc"}}),
            "ac/dc");
  // Entries without a result id count one by one, so acdc has two results here and wins before
  // punctuation is considered.
  EXPECT_EQ(choose_representative_value(
                {{std::nullopt, "ebay", {}, "acdc"}, {std::nullopt, "ebay", {}, "acdc"}, {std::nullopt, "ebay", {}, "ac/dc"}}),
            "acdc");
  // Then the best finite score, then the smaller text.
  EXPECT_EQ(choose_representative_value({{std::nan(""), "ebay", {}, "b x"}, {5, "ebay", {}, "c x"}}), "c x");
  // Equal scores leave the text to decide, which makes the result independent of the input order.
  EXPECT_EQ(choose_representative_value({{5, "ebay", {}, "c x"}, {5, "ebay", {}, "b x"}}), "b x");
}

TEST(FieldValues, ClampedScoreField) {
  // The steps share one object on purpose: the last one can show the removal of the key because
  // the step before it stored 42.5.
  Json object = Json::object();
  set_clamped_score_field(object, 120);
  EXPECT_EQ(object.at("score"), 100.0);
  set_clamped_score_field(object, -3);
  EXPECT_EQ(object.at("score"), 0.0);
  set_clamped_score_field(object, std::nan(""));
  EXPECT_EQ(object.at("score"), 0.0);
  set_clamped_score_field(object, 42.5);
  EXPECT_EQ(object.at("score"), 42.5);
  set_clamped_score_field(object, std::nullopt);
  EXPECT_FALSE(object.contains("score"));
}

TEST(FieldValues, TitleAndBrandAliasesKeepThePrimaryName) {
  using E = SourceFieldEntry;
  // The title wins although name comes first, since their texts match without regard to case. The
  // empty brand has no partner and stays.
  EXPECT_THAT(dedupe_title_brand_aliases({E{"name", "Abbey Road"}, E{"title", "abbey road"}, E{"brand", ""}}),
              ::testing::ElementsAre(E{"title", "abbey road"}, E{"brand", ""}));
  // The color has the same text but is no alias of brand, so it is kept.
  EXPECT_THAT(dedupe_title_brand_aliases({E{"Brand", "Sony"}, E{"manufacturer", "SONY"}, E{"color", "Sony"}}),
              ::testing::ElementsAre(E{"Brand", "Sony"}, E{"color", "Sony"}));
  // A repeated title is dropped too, while a name with a different text stays.
  EXPECT_THAT(dedupe_title_brand_aliases({E{"title", "A"}, E{"title", "a"}, E{"name", "B"}}),
              ::testing::ElementsAre(E{"title", "A"}, E{"name", "B"}));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
