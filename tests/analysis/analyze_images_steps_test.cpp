// The pure steps of an analysis run: which item specifics are asked for, which
// lot mode applies, how the lot lists land on the answer, and the measures.
#include "analysis/analyze_images.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "support/temp_app.hpp"

namespace kerbonix::analysis {
namespace {

// Name order comes from the parsed object, which holds its keys sorted rather than as typed. A
// space sorts before letters, so " Brand " precedes "Color" although it is written second, and its
// padding is kept.
TEST(RequestedNames, ComeFromTheSchemaAsTheyStandAndFromTheListingTrimmed) {
  EXPECT_EQ(schema_item_specific_names(Json::parse(R"({"item_specifics":{"Color":"string"," Brand ":"string"}})")),
            (std::vector<std::string>{" Brand ", "Color"}));
  // Item specifics given as an array, or a schema that is no object, give an empty list instead of
  // an error.
  EXPECT_TRUE(schema_item_specific_names(Json::parse(R"({"item_specifics":["Brand"]})")).empty());
  EXPECT_TRUE(schema_item_specific_names(Json::parse(R"("x")")).empty());
  // Sorting happens on the raw keys: " Size " comes before "Fit" because of its leading space, and
  // trimming afterwards does not reorder them. The blank key is dropped, while "Fit" stays
  // although its value is empty.
  EXPECT_EQ(current_item_specific_names(Json::parse(R"({" Size ":"M","   ":"x","Fit":""})")),
            (std::vector<std::string>{"Size", "Fit"}))
      << "in the order of the keys as written, before trimming";
  EXPECT_TRUE(current_item_specific_names(std::nullopt).empty());
  // Valid JSON with another root type is refused just like text that does not parse.
  EXPECT_FALSE(parse_json_object("[1]"));
  EXPECT_FALSE(parse_json_object("not json"));
  EXPECT_TRUE(parse_json_object(R"({"a":1})"));
}

TEST(EbayMarketplace, AnyFormOfTheKeyAndAnEmptyOneCount) {
  // Case and outer spaces are ignored, and an empty marketplace counts as eBay.
  for (const char* text : {"ebay", "eBay", " ebay ", ""}) EXPECT_TRUE(is_ebay_marketplace(text)) << text;
  // The whole key must match, so a longer key that merely starts with "ebay" does not count.
  for (const char* text : {"etsy", "ebay-de"}) EXPECT_FALSE(is_ebay_marketplace(text)) << text;
}

struct LotModeCase {
  std::optional<std::string> listing_override;
  std::optional<std::string> default_mode;
  kerboai::LotMode expected;
};

TEST(ResolveLotMode, TheListingsOwnChoiceWinsWhenItHasContent) {
  using enum kerboai::LotMode;
  // A blank override falls through to the default, but an unknown word does not: "bundle" has
  // content, so it beats the default "lot" and then resolves to auto.
  const LotModeCase cases[] = {
      {std::nullopt, std::nullopt, auto_mode}, {std::nullopt, "lot", lot},     {"  ", "lot", lot},
      {"LOT", "single", lot},                  {"bundle", "lot", auto_mode},   {" single ", std::nullopt, single},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_lot_mode(c.listing_override, c.default_mode), c.expected)
        << c.listing_override.value_or("<none>") << " / " << c.default_mode.value_or("<none>");
  }
}

// Sets just the title, so source positions seen later in the test were filled in by the
// consolidation.
kerboai::AnalyzeLotItem item(std::string title) {
  kerboai::AnalyzeLotItem i;
  i.title = std::move(title);
  return i;
}

TEST(LotConsolidation, StoresTheListsTheModeAsksForAndDropsEmptyOnes) {
  kerboai::AnalyzeResponse analysis;
  analysis.success = true;
  analysis.data = kerboai::AnalyzeData{};
  analysis.data->lot_items = std::vector{item("ignored while the found list exists")};
  // The raw positions are 0, 1 and 2, with the blank title in the middle so that dropping it
  // shifts the plate.
  analysis.data->lot_items_found = std::vector{item("Red mug"), item("  "), item("Blue plate")};

  // Consolidation changes its argument in place, so each scenario works on its own copy of the
  // received answer.
  auto lot = analysis;
  apply_lot_consolidation(lot, true, kerboai::LotMode::lot, 8);
  ASSERT_TRUE(lot.data->lot_items_found);
  ASSERT_EQ(lot.data->lot_items_found->size(), 2U) << "the blank item is dropped";
  // The plate now sits at index 1 but still points to position 2 of the list as received.
  EXPECT_EQ((*lot.data->lot_items_found)[1].source_indices, std::vector<std::uint64_t>{2}) << "raw positions kept";
  ASSERT_TRUE(lot.data->lot_items);
  // The single item set above is replaced by the two found ones.
  EXPECT_EQ(lot.data->lot_items->size(), 2U);
  EXPECT_EQ(lot.data->lot_mode_effective, "lot");

  auto capped = analysis;
  // Two items survive the blank filter and the maximum of 1 cuts the second.
  apply_lot_consolidation(capped, true, kerboai::LotMode::auto_mode, 1);
  EXPECT_EQ(capped.data->lot_items_found->size(), 1U);

  auto off = analysis;
  apply_lot_consolidation(off, false, kerboai::LotMode::single, 8);
  EXPECT_EQ(off.data->lot_items_found->size(), 3U) << "without detection the lists stay as received";
  EXPECT_EQ(off.data->lot_mode_effective, "single");

  auto failed = analysis;
  // With success false the blank entry survives as well, so the count stays 3.
  failed.success = false;
  apply_lot_consolidation(failed, true, kerboai::LotMode::lot, 8);
  EXPECT_EQ(failed.data->lot_items_found->size(), 3U);

  auto nothing = analysis;
  // When nothing is left after filtering, the lists become absent rather than empty.
  nothing.data->lot_items_found = std::vector{item(" ")};
  nothing.data->lot_items.reset();
  apply_lot_consolidation(nothing, true, kerboai::LotMode::auto_mode, 8);
  EXPECT_FALSE(nothing.data->lot_items_found);
  EXPECT_FALSE(nothing.data->lot_items_recommended);
  EXPECT_FALSE(nothing.data->lot_items);

  // An answer without data must be left alone: nothing is dereferenced and no data is created.
  kerboai::AnalyzeResponse no_data;
  apply_lot_consolidation(no_data, true, kerboai::LotMode::lot, 8);
  EXPECT_FALSE(no_data.data);
}

TEST(PreparedBytes, SumsTheFilesAndCountsAnUnreadableOneAsNothing) {
  testing::TempDir dir;
  const auto a = dir.path() / "a.jpg";
  const auto b = dir.path() / "b.jpg";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before its size is read.
  std::ofstream(a) << std::string(100, 'x');
  std::ofstream(b) << std::string(23, 'y');
  // The missing file stands between the two real ones to show that the sum goes on after it: 100 +
  // 0 + 23 = 123.
  EXPECT_EQ(prepared_bytes({{a.string(), "k1"}, {(dir.path() / "gone.jpg").string(), "k2"}, {b.string(), "k3"}}),
            123U);
  // A path that exists but is a folder adds nothing either.
  EXPECT_EQ(prepared_bytes({{dir.path().string(), "a folder"}}), 0U);
}

}  // namespace
}  // namespace kerbonix::analysis
