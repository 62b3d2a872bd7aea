// Identifier codes: kind and check digit, and which barcode fields a code fits.

#include "resolution/scoring/identifier_codes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kerbonix::resolution::scoring {
namespace {

TEST(IdentifierCodes, KindAndCheckDigit) {
  using K = IdentifierKind;
  struct Case {
    std::string text;
    K kind;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"9780306406157", K::isbn_13, true},
      {"9790306406150", K::isbn_13, false},
      {"4006381333931", K::ean_13, true},
      {"4006381333932", K::ean_13, false},
      {"036000291452", K::upc_a, true},
      {"036000291453", K::upc_a, false},
      {"73513537", K::ean_8, true},
      {"10012345678902", K::gtin_14, true},
      {"123456784", K::other, true},  // nine digits: a right check digit, no kind
      {"1234567", K::other, false},   // too short for a check digit
      {"0306406152", K::isbn_10, true},
      {"0306406153", K::isbn_10, false},
      {"080442957X", K::isbn_10, true},
      {"080442957x", K::isbn_10, true},    // upper-cased before the checksum
      {"X804429570", K::isbn_10, false},   // X only in the last place
      {"0000000000", K::isbn_10, true},    // ten digits are only ever an ISBN-10
      {"978-0306406157", K::other, false}, // separators are not removed
      {" 036000291452\u00a0", K::upc_a, true},
      {"0360 00291452", K::other, false},
      {"", K::other, false},
  };
  for (const auto& c : cases) {
    const auto code = classify_identifier_code(c.text);
    EXPECT_EQ(code.kind, c.kind) << c.text;
    EXPECT_EQ(code.valid, c.valid) << c.text;
  }
  EXPECT_EQ(classify_identifier_code(" 080442957x ").code, "080442957X");
}

TEST(IdentifierCodes, FitOfAValueToAField) {
  struct Case {
    const char* field;
    const char* value;
    bool fits;
  };
  const std::vector<Case> cases = {
      // An ISBN-13 fits the ISBN and wide fields, not EAN or UPC.
      {"isbn", "9780306406157", true},
      {"isbn_13", "9780306406157", true},
      {"gtin_13", "9780306406157", true},
      {"barcode", "9780306406157", true},
      {"gtin", "9780306406157", true},
      {"ean", "9780306406157", false},
      {"upc", "9780306406157", false},
      {"upc", "4006381333931", false},
      {"ean", "4006381333931", true},
      {"ean13", "73513537", true},
      {"upc", "036000291452", true},
      {"upc", "036000291453", false},
      {"barcode", "036000291453", false},
      {"isbn", "0306406152", true},
      {"isbn", "0-306-40615-2", false},
      {"title", "0-306-40615-2", true},
      {"upc", "", false},
      {"Upc Ean 13", "123456784", true},
      {"barcode", "123456784", true},
      {"catalog_number", "not a code", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifier_value_fits_field(c.field, c.value), c.fits) << c.field << " / " << c.value;
  }
  EXPECT_TRUE(identifier_kind_allowed_for_field(" Upc Ean 13 ", IdentifierKind::other));
  EXPECT_FALSE(identifier_kind_allowed_for_field("model", IdentifierKind::upc_a));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
