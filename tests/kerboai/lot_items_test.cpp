/*
 * Follows lot items from raw answer to final list: they are normalized, compared for duplicates by
 * barcode or by similarity, then merged and capped according to the lot mode. Normalizing has to
 * come first, because comparison and consolidation take its output and because it records the
 * source index that merged items later collect. The helpers item() and normalized() build that
 * input for the tests.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/lot_items.hpp"

namespace kerbonix::kerboai {
namespace {

AnalyzeLotItem item(std::optional<std::string> title, std::optional<Json> specifics = std::nullopt,
                    std::optional<std::string> description = std::nullopt) {
  AnalyzeLotItem i;
  i.title = std::move(title);
  i.item_specifics = std::move(specifics);
  i.description = std::move(description);
  return i;
}

// The index handed on is the position in raw, not in out, so source indices still point at the
// original answer after an item is dropped.
std::vector<AnalyzeLotItem> normalized(const std::vector<AnalyzeLotItem>& raw) {
  std::vector<AnalyzeLotItem> out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (auto n = normalize_lot_item(raw[i], i)) out.push_back(std::move(*n));
  }
  return out;
}

TEST(LotDuplicates, ThresholdsAndIdentifiers) {
  // An equal barcode outweighs unrelated titles: "0 123 45" and "012345" match without spaces,
  // although one is named UPC and the other EAN. Unequal barcodes veto a match even when title and
  // description agree. In the second-rule row, a to g agree and h, i and j stand alone, which
  // gives 7 of 10. The last row has a description on one side and a title on the other, so no
  // field can be compared.
  struct Case {
    const char* what;
    AnalyzeLotItem a, b;
    bool duplicates;
  } cases[] = {
      {"equal barcodes written differently", item("Lamp", Json{{"UPC", "0 123 45"}}),
       item("Chair", Json{{"EAN", "012345"}}), true},
      {"different barcodes", item("Lamp", Json{{"UPC", "111"}}, "Same"), item("Lamp", Json{{"UPC", "222"}}, "Same"),
       false},
      {"stop words only differ", item("Blue Vase Set"), item("blue vase"), true},
      // t = 4/5 = 0.8 < 0.82 and no item specifics for the second rule.
      {"titles at 0.8", item("alpha beta gamma delta"), item("alpha beta gamma delta epsilon"), false},
      // t = 3/4 = 0.75, s = 7/10 = 0.7: score 0.728 < 0.82, but s >= 0.68 and t >= 0.72.
      {"second rule",
       item("alpha beta gamma",
            Json{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}, {"g", "7"}, {"h", "8"}}),
       item("alpha beta gamma delta", Json{{"a", "1"},
                                           {"b", "2"},
                                           {"c", "3"},
                                           {"d", "4"},
                                           {"e", "5"},
                                           {"f", "6"},
                                           {"g", "7"},
                                           {"i", "9"},
                                           {"j", "10"}}),
       true},
      {"nothing comparable", item(std::nullopt, std::nullopt, "desc"), item("title"), false},
  };
  for (const auto& c : cases) {
    auto a = normalize_lot_item(c.a, 0);
    auto b = normalize_lot_item(c.b, 1);
    // Normalizing may drop an item, so both results must exist before they are dereferenced.
    ASSERT_TRUE(a && b) << c.what;
    EXPECT_EQ(lot_items_are_duplicates(*a, *b), c.duplicates) << c.what;
  }
  EXPECT_DOUBLE_EQ(title_similarity("alpha beta gamma", "alpha beta gamma delta"), 0.75);
}

TEST(LotNormalize, TrimsCountsAndDropsEmptyItems) {
  // A quantity alone does not keep an item: the title is blank, and the specifics hold a blank
  // string and an empty object, so nothing describes it.
  AnalyzeLotItem bare;
  bare.quantity = 5;
  bare.title = "   ";
  bare.item_specifics = Json{{"Note", " "}, {"Nested", Json::object()}};
  // Scalar specifics turn into text, 2 into "2" and true into "true", while a quantity of zero or
  // below is raised to 1.
  AnalyzeLotItem zero = item(" Cup ", Json{{"Count", 2}, {"Boxed", true}});
  zero.quantity = 0;
  AnalyzeLotItem negative = item("Plate");
  negative.quantity = -3;
  auto items = normalized({bare, zero, negative});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Cup");
  EXPECT_EQ(items[0].quantity, 1);
  EXPECT_EQ(items[0].source_indices, std::vector<std::uint64_t>{1});  // the dropped item used up position 0
  EXPECT_EQ(*items[0].item_specifics, (Json{{"Boxed", "true"}, {"Count", "2"}}));
  EXPECT_EQ(items[1].quantity, 1);
}

TEST(LotConsolidation, MergesDuplicatesAndPicksByMode) {
  // The first two titles differ by the stop word "set" and merge, leaving three recommended items
  // out of four found.
  const auto items = normalized({item("Blue Vase Set"), item("blue vase"), item("Red Chair"), item("Desk Lamp")});
  auto lot = consolidate_lot_items(items, LotMode::auto_mode, 8);
  ASSERT_EQ(lot.recommended.size(), 3u);
  EXPECT_EQ(lot.recommended[0].title, "Blue Vase Set");  // the longer normalized title
  // The quantities of merged items add up, 1 + 1.
  EXPECT_EQ(lot.recommended[0].quantity, 2);
  EXPECT_EQ(lot.recommended[0].source_indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(lot.lot_items, lot.recommended);
  EXPECT_EQ(lot.found.size(), 4u);

  // Lot mode lists the found items, so the duplicate vase stays separate here.
  EXPECT_EQ(consolidate_lot_items(items, LotMode::lot, 8).lot_items, lot.found);

  auto single = consolidate_lot_items(items, LotMode::single, 8);
  ASSERT_EQ(single.lot_items.size(), 1u);
  EXPECT_EQ(single.lot_items[0].quantity, 1);  // three recommended items: quantity 1
  EXPECT_EQ(single.lot_items[0].source_indices, (std::vector<std::uint64_t>{0, 1, 2, 3}));

  // These three spellings merge into one recommended item, so single mode can keep the summed
  // quantity 3. In the mixed list above a sum would count unlike things as copies.
  const auto triple = normalized({item("Blue vase"), item("blue vase"), item("BLUE VASE")});
  auto one = consolidate_lot_items(triple, LotMode::single, 8);
  ASSERT_EQ(one.lot_items.size(), 1u);
  EXPECT_EQ(one.lot_items[0].quantity, 3);

  // Single mode makes no placeholder item out of an empty list.
  EXPECT_TRUE(consolidate_lot_items({}, LotMode::single, 8).lot_items.empty());
}

TEST(LotConsolidation, CapsFoundAndRecommendedAtTheMaximum) {
  std::vector<AnalyzeLotItem> raw;
  // No two words are alike, so nothing merges and the drop from ten to eight comes from the cap
  // alone.
  const char* words[] = {"apple", "boat", "cloud", "drum", "eagle", "flute", "guitar", "harp", "igloo", "jacket"};
  for (const char* w : words) raw.push_back(item(std::string(w)));
  auto lot = consolidate_lot_items(normalized(raw), LotMode::auto_mode, 8);
  EXPECT_EQ(lot.found.size(), 8u);
  EXPECT_EQ(lot.recommended.size(), 8u);
}

TEST(LotMode, ParsesTrimmedAnyCase) {
  // The whole trimmed word has to match: "lots" is not "lot" and, like empty text, selects the
  // automatic mode.
  struct Case {
    const char* text;
    LotMode mode;
  } cases[] = {{"Single", LotMode::single},  {" LOT ", LotMode::lot},  {"lot", LotMode::lot},
               {"auto", LotMode::auto_mode}, {"", LotMode::auto_mode}, {"lots", LotMode::auto_mode}};
  for (const auto& c : cases) EXPECT_EQ(parse_lot_mode(c.text), c.mode) << c.text;
  // Punctuation becomes a space rather than vanishing, so "UPC-A" yields two words.
  EXPECT_EQ(normalize_lot_match_text("UPC-A Code"), "upc a code");
}

}  // namespace
}  // namespace kerbonix::kerboai
