// Search terms, the full-text expression, and the matched fields of a hit.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/matched_fields.hpp"

namespace kerbonix::listings {
namespace {

TEST(FtsExpression, UserTextBecomesQuotedPrefixTokens) {
  struct Case {
    std::string query;
    std::optional<std::string> expression;
  };
  const std::vector<Case> cases{
      {"Blue-Ray 45", R"("blue"* AND "ray"* AND "45"*)"},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"!!! ... ---", std::nullopt},
      {"\"", std::nullopt},
      {"*", std::nullopt},
      {"\"\"*", std::nullopt},
      {"(", std::nullopt},
      {"NEAR(lamp shade, 2)", R"("near"* AND "lamp"* AND "shade"* AND "2"*)"},
      {"lamp NOT shade OR AND", R"("lamp"* AND "not"* AND "shade"* AND "or"* AND "and"*)"},
      {"-lamp", R"("lamp"*)"},
      {"title:lamp", R"("title"* AND "lamp"*)"},
      {"\"vintage lamp\"", R"("vintage"* AND "lamp"*)"},
      {"lamp*", R"("lamp"*)"},
      {"x^2 + y_1", R"("x"* AND "2"* AND "y"* AND "1"*)"},
      {"Café ÉCOLE", "(\"café\"* OR \"cafe\u0301\"*) AND (\"école\"* OR \"e\u0301cole\"*)"},
      {"Sony Ⓐ", R"("sony"*)"},
      {"Ⓐ ⓑ", std::nullopt},
      {"\u0301 \u20dd", std::nullopt},
      {"Poke\u0301mon", "(\"pokémon\"* OR \"poke\u0301mon\"*)"},
      {"Ko\u0304\u0323ken", "(\"kọ\u0304ken\"* OR \"ko\u0323\u0304ken\"* OR \"ko\u0304\u0323ken\"*)"},
      {"ＡＢＣ", R"("ａｂｃ"*)"},
      {"日本語", R"("日本語"*)"},
      {"½ Ⅻ", R"("½"* AND "ⅻ"*)"},
      {"a a", R"("a"* AND "a"*)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_listing_fts_query(c.query), c.expression) << c.query;
}

TEST(DisplayText, NumbersAndJson) {
  struct NumberCase {
    double value;
    std::string text;
  };
  // Two decimals at most, then trailing zeros go: 9.999 rounds to 10.00 and shows as 10, and 1.10
  // as 1.1. A value that rounds to zero loses its minus sign, as -0.001 does. NaN and infinity
  // have no display text.
  for (const NumberCase& c : std::vector<NumberCase>{{12.0, "12"},
                                                      {9.999, "10"},
                                                      {12.5, "12.5"},
                                                      {3.14159, "3.14"},
                                                      {1.10, "1.1"},
                                                      {0.0, "0"},
                                                      {-0.001, "0"},
                                                      {-2.5, "-2.5"},
                                                      {1e20, "100000000000000000000"},
                                                      {std::nan(""), ""},
                                                      {std::numeric_limits<double>::infinity(), ""}}) {
    EXPECT_EQ(format_display_number(c.value), c.text) << c.value;
  }

  struct JsonCase {
    std::string json;
    std::string text;
  };
  // Containers are flattened into one comma-separated line, and members without text leave no
  // empty place between commas. Object values appear in key order without their keys, so b, a, c
  // gives 1, 2. Unlike format_display_number, a JSON real keeps its fraction: 2.0 stays 2.0.
  for (const JsonCase& c : std::vector<JsonCase>{{"null", ""},
                                                  {"true", "Yes"},
                                                  {"false", "No"},
                                                  {"5", "5"},
                                                  {"-5", "-5"},
                                                  {"2.0", "2.0"},
                                                  {"1e300", "1e+300"},
                                                  {"\" padded \"", "padded"},
                                                  {R"(["Red", "", "Blue"])", "Red, Blue"},
                                                  {R"({"b": "2", "a": "1", "c": null})", "1, 2"},
                                                  {R"([[1, 2], [], {"z": false}])", "1, 2, No"}}) {
    EXPECT_EQ(json_value_display_text(Json::parse(c.json)), c.text) << c.json;
  }

  // This function takes stored text and parses it itself. Text that is not JSON is shown trimmed,
  // so broken data remains visible, while empty containers count as no text.
  for (const JsonCase& c : std::vector<JsonCase>{{"  ", ""},
                                                  {"[]", ""},
                                                  {" {} ", ""},
                                                  {R"(["CreditCard", "PayPal"])", "CreditCard, PayPal"},
                                                  {" {oops ", "{oops"},
                                                  {"plain words", "plain words"}}) {
    EXPECT_EQ(json_text_display(c.json), c.text) << c.json;
  }
}

TEST(Labels, NamesBecomeReadable) {
  struct Case {
    std::string name;
    std::string label;
  };
  // Underscores, hyphens, dots and spaces separate words; a slash does not, hence Country/region
  // with a small r. The rest of a word is lowercased, apart from known spellings such as UPC, ID
  // and eBay. Capitalising works on Unicode and can lengthen a word: ß becomes SS.
  for (const Case& c : std::vector<Case>{{"brand_name", "Brand Name"},
                                          {"UPC", "UPC"},
                                          {"release-year", "Release Year"},
                                          {"Country/Region of Manufacture", "Country/region Of Manufacture"},
                                          {"ebay.item_id", "eBay Item ID"},
                                          {" __a__ ", "A"},
                                          {"   ", ""},
                                          {"émission", "Émission"},
                                          {"ßig", "SSig"}}) {
    EXPECT_EQ(humanize_key_words(c.name), c.label) << c.name;
  }
}

// Field path and value of each match, for compact comparisons.
std::vector<std::string> found(const Listing& l, std::string_view query) {
  std::vector<std::string> out;
  for (const auto& m : listing_matched_fields(l, query)) out.push_back(m.field_path + "=" + m.value);
  return out;
}

std::optional<ListingSearchMatch> find_path(const Listing& l, std::string_view query, std::string_view path) {
  // Returns the first match under the path as its own copy, which outlives the temporary vector.
  for (auto& m : listing_matched_fields(l, query)) {
    if (m.field_path == path) return m;
  }
  return std::nullopt;
}

Listing sample() {
  Listing l;
  l.id = "11111111-2222-4333-8444-555555555555";
  // Title and description are chosen to overlap in part: "bluray" contains ray but not blue, so a
  // query can hit one field or both.
  l.title = "Blue-Ray Player";
  l.description = "A bluray deck";
  l.terms.marketplace_id = "EBAY_US";
  l.offer.currency = "USD";
  // The specifics mix a list with an empty item, a lowercase name, a boolean and a blank value,
  // one for each display rule tested below.
  l.item_specifics_json = R"({"Color": ["Red", "", "Blue"], "upc": "0123", "Signed": true, "Blank": " "})";
  return l;
}

TEST(MatchedFields, EveryTermMustOccurInTheRow) {
  Listing l = sample();
  // The query splits into blue and ray. Both occur in the title, while the description has just
  // ray, and one term out of two is not enough.
  EXPECT_EQ(found(l, "Blue-Ray"), std::vector<std::string>{"title=Blue-Ray Player"});
  EXPECT_EQ(found(l, "bluray deck"), std::vector<std::string>{"description=A bluray deck"});
  EXPECT_EQ(found(l, "ray"), (std::vector<std::string>{"title=Blue-Ray Player", "description=A bluray deck"}))
      << "a term also matches inside a word";
  EXPECT_TRUE(found(l, "!!!").empty());
  // Blue alone would match the title; piano occurs nowhere, so the whole row drops out.
  EXPECT_TRUE(found(l, "blue piano").empty());

  auto market = find_path(l, "ebay_us", "ebay_marketplace_id");
  ASSERT_TRUE(market);
  EXPECT_EQ(market->label, "Marketplace");
  // The underscore is shown as a space, so the value on display differs from the stored EBAY_US.
  EXPECT_EQ(market->value, "EBAY US");
  // The currency's value is USD, so the term ebay can come from its path ebay_currency.
  EXPECT_TRUE(find_path(l, "ebay", "ebay_currency")) << "field paths take part in the match";
}

TEST(MatchedFields, OfferedOnlyUnderTheirConditions) {
  Listing l = sample();
  EXPECT_FALSE(find_path(l, "price", "price")) << "price 0 is no price";
  l.price = 12.5;
  ASSERT_TRUE(find_path(l, "price", "price"));
  EXPECT_EQ(find_path(l, "price", "price")->value, "12.5");

  EXPECT_FALSE(find_path(l, "site", "ebay_site_id"));
  l.terms.site_id = 3;
  ASSERT_TRUE(find_path(l, "site", "ebay_site_id"));
  EXPECT_EQ(find_path(l, "site", "ebay_site_id")->value, "3");

  // Unlike a price of 0, a weight of 0 that was set counts as given and is shown.
  l.terms.package_weight_major = 0.0;
  EXPECT_EQ(found(l, "package weight"), std::vector<std::string>{"ebay_package_weight_major=0"});
  l.terms.package_weight_minor = 4.0;
  EXPECT_EQ(found(l, "package weight"),
            (std::vector<std::string>{"ebay_package_weight_major=0", "ebay_package_weight_minor=4"}))
      << "two fields under one label are both kept";

  // Both values are set while the promotion is still off, so the empty result comes from the
  // switch and not from missing data. Turning it on then brings all three rows at once.
  l.promotion.general_rate = 5;
  l.promotion.general_ad_rate_strategy = "DYNAMIC";
  EXPECT_TRUE(found(l, "general promotion").empty()) << "rate and strategy only show with the promotion on";
  l.promotion.general_enabled = 1;
  EXPECT_EQ(found(l, "general promotion"),
            (std::vector<std::string>{"ebay_promotion_general_enabled=Enabled", "ebay_promotion_general_rate=5",
                                      "ebay_promotion_general_ad_rate_strategy=DYNAMIC"}));

  // Each of these is text without content, and the stored default of a JSON column must not show
  // up as a match.
  for (const char* empty : {"[]", "{}", "   "}) {
    l.ebay_shipping_services_json = empty;
    EXPECT_FALSE(find_path(l, "shipping services", "ebay_shipping_services_json")) << empty;
  }
  l.ebay_shipping_services_json = " {oops";
  ASSERT_TRUE(find_path(l, "shipping services", "ebay_shipping_services_json"));
  EXPECT_EQ(find_path(l, "shipping services", "ebay_shipping_services_json")->value, "{oops");
}

TEST(MatchedFields, ItemSpecificsByName) {
  Listing l = sample();
  // The terms may come from different parts of one row: color is in the name and red in the value.
  auto color = find_path(l, "color red", "item_specifics.Color");
  ASSERT_TRUE(color);
  EXPECT_EQ(color->label, "Color");
  EXPECT_EQ(color->value, "Red, Blue");
  ASSERT_TRUE(find_path(l, "upc", "item_specifics.upc"));
  // The path keeps the name as stored, upc, while the label uses the readable spelling.
  EXPECT_EQ(find_path(l, "upc", "item_specifics.upc")->label, "UPC");
  ASSERT_TRUE(find_path(l, "signed yes", "item_specifics.Signed"));
  EXPECT_FALSE(find_path(l, "blank", "item_specifics.Blank")) << "a blank value gives no row";
  // Capital letters sort before small ones by byte, so Signed comes before upc. Blank is absent
  // because its value holds nothing but a space.
  EXPECT_EQ(found(l, "item specifics"),
            (std::vector<std::string>{"item_specifics.Color=Red, Blue", "item_specifics.Signed=Yes",
                                      "item_specifics.upc=0123"}))
      << "by name, byte by byte";

  // Valid JSON that is not an object has no names to list, and broken JSON is treated the same
  // way: no rows and no error.
  l.item_specifics_json = "[\"not an object\"]";
  EXPECT_TRUE(found(l, "item specifics").empty());
  l.item_specifics_json = "{broken";
  EXPECT_TRUE(found(l, "item specifics").empty());
}

TEST(MatchedFields, UnicodeCaseFolding) {
  Listing l;
  // The title ends in a capital Σ and the query in the final form ς. Lowercasing Σ letter by
  // letter gives σ, so the match needs folding that treats both small forms as one.
  l.title = "ΣΊΣΥΦΟΣ Ölgemälde";
  EXPECT_EQ(found(l, "σίσυφος"), std::vector<std::string>{"title=ΣΊΣΥΦΟΣ Ölgemälde"}) << "final sigma";
  EXPECT_EQ(found(l, "ÖLGEM"), std::vector<std::string>{"title=ΣΊΣΥΦΟΣ Ölgemälde"});
  EXPECT_TRUE(found(l, "olgem").empty()) << "accents are not folded away";
}

}  // namespace
}  // namespace kerbonix::listings
