#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/comparison.hpp"

namespace kerbonix::listings {
namespace {

struct MatchCase {
  std::string_view key;
  std::string_view a;
  std::string_view b;
  bool expected;
};

TEST(FieldValuesMatch, BarcodeKeysCompareIdentifierForms) {
  const MatchCase cases[] = {
      {"item_specifics.UPC", "0 0123 45", "12345", true},
      {"upc", "012345", "12345", true},
      {"EAN-13", "978-0-12", "978012", true},
      {"item_specifics.gtin", "000", "0", true},
      {"barcode", "0A12", "A12", false},  // a letter keeps the leading zero
      {"upc", "b00x4", "B00X4", true},
      {"upc", "12345", "123456", false},
      {"upc", "—", "—", false},  // nothing comparable in a
      {"upc", "123", "", false},
      // ISBN-13 is not a barcode key, so the plain comparison applies and the
      // leading zero counts.
      {"ISBN-13", "0123", "123", false},
      {"isbn", "0123", "123", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution::scoring::field_values_match(c.key, c.a, c.b), c.expected) << c.key << " | " << c.a << " | " << c.b;
  }
}

TEST(FieldValuesMatch, CatalogNumberKeysCompareIdentifierForms) {
  const MatchCase cases[] = {
      {"catalog_number", "abc-12", "ABC 12", true},
      {"item_specifics.Catalog Number", "SHVL 804", "shvl-804", true},
      {"item_specifics.Cat. No.", "007", "7", true},
      {"Catalog #", "CDP 7 46001 2", "cdp746001-2", true},
      {"catalogue_no", "X/1", "x1", true},
      {"Catalogue", "007", "7", false},  // not a catalog-number key
      {"catalog_number", "abc-12", "abc-13", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution::scoring::field_values_match(c.key, c.a, c.b), c.expected) << c.key << " | " << c.a << " | " << c.b;
  }
}

TEST(FieldValuesMatch, PlainFieldsIgnoreCaseAndPunctuation) {
  const MatchCase cases[] = {
      {"title", "The Wall", "the-wall", true},
      {"item_specifics.Artist", "AC/DC", "acdc", true},
      {"format", "CD", "CD-R", false},
      {"title", "007", "7", false},  // leading zeros count outside identifiers
      {"title", "  ", "  ", false},
      {"title", "!!", "??", false},
      {"title", "", "", false},
      {"title", "x", "", false},
      {"title", "Café", "caf", true},  // only ASCII letters and digits are kept
      {"title", "\u212A", "k", true},  // the Kelvin sign lower-cases to k
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution::scoring::field_values_match(c.key, c.a, c.b), c.expected) << c.key << " | " << c.a << " | " << c.b;
  }
}

TEST(FieldValuesMatch, OnlyTheExactLowerCasePrefixIsDropped) {
  const MatchCase cases[] = {
      {"  item_specifics.UPC  ", "0012", "12", true},  // the key is trimmed first
      {"item_specifics. upc", "0012", "12", true},
      // A prefix in another spelling stays part of the key: item_specifics_upc
      // is no barcode key.
      {"Item_Specifics.UPC", "0012", "12", false},
      {"item_specifics_upc", "0012", "12", false},
      // The catalog test unwraps the usual field path spellings on its own.
      {"Item_Specifics.Catalog Number", "0012", "12", true},
      {"product_details.catno", "0012", "12", true},
      {"item_specifics.", "0012", "12", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution::scoring::field_values_match(c.key, c.a, c.b), c.expected) << c.key << " | " << c.a << " | " << c.b;
  }
}

TEST(FieldValuesMatch, ValuesWithNothingComparableNeverMatch) {
  // Two values with nothing comparable are not the same value.
  EXPECT_FALSE(resolution::scoring::field_values_match("upc", "--", "--"));
  EXPECT_FALSE(resolution::scoring::field_values_match("upc", "--", "0"));
  EXPECT_FALSE(resolution::scoring::field_values_match("upc", "0", "--"));
}

TEST(NormalizeIdentifierValue, KeepsLettersAndDigitsAndDropsLeadingZerosOfNumbers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0 12 3", "123"}, {"9-7-8", "978"}, {"000", "0"},   {"0", "0"},  {"b00x4", "B00X4"},
      {"0A12", "0A12"},  {"N/A", "NA"},    {"\u2014", ""}, {"  ", ""},  {"0X1", "0X1"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(item_specifics::normalize_identifier_value(value), expected) << value;
  }
}

TEST(CandidateValueConflicts, ConflictsOnlyWhenBothHaveTextAndTheyDiffer) {
  struct Case {
    std::string_view key;
    std::string_view assessed;
    std::optional<std::string_view> candidate;
    bool expected;
  } cases[] = {
      // 1. a candidate without a value
      {"artist", "The Beatles", std::nullopt, false},
      // 2. the assessed value has no letter or digit
      {"artist", " -- ", "The Beatles", false},
      {"artist", "", "The Beatles", false},
      // 3. the candidate's value has no letter or digit
      {"artist", "The Beatles", "?!", false},
      {"artist", "The Beatles", "", false},
      // 4. the values match for the field, or not
      {"artist", "the beatles!", "The Beatles", false},
      {"artist", "The Beatles", "Beatles", true},
      {"item_specifics.UPC", "12345", "0 0123 45", false},
      {"item_specifics.UPC", "12345", "12346", true},
      {"catalog_number", "ABC 12", "abc-12", false},
      {"title", "007", "7", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution::scoring::candidate_value_conflicts(c.key, c.assessed, c.candidate), c.expected)
        << c.key << " | " << c.assessed << " | " << c.candidate.value_or("(none)");
  }
}

}  // namespace
}  // namespace kerbonix::listings
