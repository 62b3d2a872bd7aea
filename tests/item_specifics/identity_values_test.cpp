/*
 * Checks how identity values such as brand, model and barcode are cleaned, chosen and filtered.
 * Barcode text is reduced to its bare characters, identity fields are picked from a details map
 * and a specifics map under canonical names, and catalog numbers that merely repeat a barcode are
 * taken out. The last test covers which JSON values count as filled and how they are gathered
 * under normalized names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "item_specifics/identity_values.hpp"

namespace kerbonix::item_specifics {
namespace {

// Spaces and hyphens are dropped; seven digits are too few and eight pass. An X is kept, in upper
// case, as the tenth character after nine digits, but after only eight digits it is dropped and
// the digits stay.
TEST(NormalizeBarcodeIdentifier, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> out;
  } cases[] = {
      {" 0 12345 67890 5 ", "012345678905"},
      {"1234-5678", "12345678"},
      {"1234567", std::nullopt},
      {"0-306-40615-X", "030640615X"},
      {"030640615x", "030640615X"},
      {"12345678X", "12345678"},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_barcode_identifier(c.text), c.out) << c.text;
}

// Which map wins depends on the field: details for brand, specifics for artist. A barcode too
// short to normalize, such as 12-34, is kept trimmed but with its hyphen.
TEST(PickIdentitySpecifics, WhichMapIsAskedFirstAndWhichNamesCount) {
  struct Case {
    const char* what;
    DetailMap details, specifics;
    const char* canonical;
    std::optional<std::string> value;
  } cases[] = {
      {"brand: details first", {{"manufacturer", "Acme"}}, {{"brand", "Zenith"}}, "brand", "Acme"},
      {"artist: specifics first", {{"artist", "A"}}, {{"artist", "B"}}, "artist", "B"},
      {"barcode normalised", {{"upc", "111111111"}}, {{"ean", " 4006 3811 "}}, "upc_ean", "40063811"},
      {"short barcode kept as found", {}, {{"barcode", " 12-34 "}}, "upc_ean", "12-34"},
      {"category counts in details", {{"category", "Vinyl"}}, {}, "product_type", "Vinyl"},
      {"category never in specifics", {}, {{"category", "Vinyl"}}, "product_type", std::nullopt},
      {"type before category", {{"category", "Vinyl"}, {"type", "LP"}}, {}, "product_type", "LP"},
      {"title fills album last", {{"title", "Blue"}}, {}, "album", "Blue"},
      {"album names win over title", {{"title", "Blue"}, {"release", "Kind"}}, {}, "album", "Kind"},
      {"blank values skipped", {{"model", "  "}, {"mpn", "X1"}}, {}, "model", "X1"},
  };
  for (const auto& c : cases) {
    auto out = pick_identity_specifics(c.details, c.specifics);
    auto it = out.find(c.canonical);
    EXPECT_EQ(it == out.end() ? std::nullopt : std::optional<std::string>(it->second), c.value) << c.what;
  }
  const DetailMap plain{{"colour", "red"}};
  EXPECT_EQ(pick_identity_specifics(plain, {}), plain);
}

TEST(DropCatalogNumbersMatchingBarcodes, AcrossMapsAndFieldPaths) {
  DetailMap details{{"UPC", "0 12 3"}, {"Label", "Acme"}};
  // Separators and leading zeros don't keep a number apart from the barcode: "0 12 3" is 0123,
  // which matches both "0-123" and "123", while 999 stays. The path before the dot in a name is
  // ignored.
  DetailMap specifics{{"Catalog Number", "0-123"}, {"item_specifics.Cat No", "123"}, {"catalog", "999"}};
  auto removed = drop_catalog_numbers_matching_barcodes({&details, &specifics});
  EXPECT_EQ(removed, (std::vector<std::string>{"Catalog Number", "item_specifics.Cat No"}));
  EXPECT_EQ(specifics, (DetailMap{{"catalog", "999"}}));
  EXPECT_EQ(details.size(), 2u);

  DetailMap no_barcode{{"catalog_number", "123"}};
  EXPECT_TRUE(drop_catalog_numbers_matching_barcodes({&no_barcode}).empty());
  EXPECT_EQ(no_barcode.size(), 1u);
}

TEST(FilledValues, ScalarTextsContentAndCollection) {
  // Null, false and blank text are empty, but 0 is a value. Arrays and objects count as filled
  // when something inside them does.
  struct Case {
    const char* json;
    bool content;
  } cases[] = {{"null", false},  {"false", false},       {"true", true},    {"0", true},
               {"\" \"", false}, {"[\"\",\"M\"]", true}, {"[\"\"]", false}, {"{\"a\":false}", false}};
  for (const auto& c : cases) EXPECT_EQ(json_value_has_content(Json::parse(c.json)), c.content) << c.json;

  FilledMembers members;
  collect_item_specific_values(members, Json::parse(R"({"Color":"Red","Size":"","color ":"Blue","Material":false})"));
  // The blank Size of the first call stored nothing, so this call adds it. The array is kept
  // whole, blank element included.
  collect_item_specific_values(members, Json::parse(R"({"Size":["","M"]})"));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.at("color").first, "color");  // "color " sorts after "Color" and replaces it
  EXPECT_EQ(members.at("color").second, "Blue");
  EXPECT_EQ(members.at("size").second, Json::parse(R"(["","M"])"));

  std::optional<std::set<std::string>> allowed = std::set<std::string>{"record_label"};
  auto entry = allowed_item_specific_entry(allowed, "  record label ", Json("Blue Note"));
  ASSERT_TRUE(entry);
  // The name comes back trimmed but in the caller's spelling, not as the allowed key record_label.
  EXPECT_EQ(entry->first, "record label");
  EXPECT_FALSE(allowed_item_specific_entry(allowed, "record label", Json::object()));
  EXPECT_FALSE(allowed_item_specific_entry(allowed, "Brand", Json("x")));
}

}  // namespace
}  // namespace kerbonix::item_specifics
