/*
 * Checks how free text for a country or marketplace becomes a marketplace code, and which code
 * stands in when none was found. The first function may give no result; the second turns that into
 * EBAY_US and does no normalizing of its own.
 */
#include <gtest/gtest.h>

#include "ebay/api/marketplace_codes.hpp"

namespace kerbonix::ebay::api {
namespace {

// The compact form drops punctuation and case, so "u.s.a." is looked up as "USA". A text whose
// compact form starts with "EBAY" skips the lookup and is just trimmed and upper-cased, which is
// why "EBAY-us" keeps its hyphen. Some literals are split after an escape because a following "e"
// or "B" would be read as another hex digit.
TEST(NormalizeMarketplaceCode, MapsNamesByTheirCompactForm) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::string> expected;
  } cases[] = {
      {"United States", "EBAY_US"},
      {"u.s.a.", "EBAY_US"},
      {"Us", "EBAY_US"},
      {"Germany ", "EBAY_DE"},
      {"deu", "EBAY_DE"},
      {"uk", "EBAY_GB"},
      {"United-Kingdom", "EBAY_GB"},
      {"G.B.R.", "EBAY_GB"},
      {"Australia", "EBAY_AU"},
      {"can", "EBAY_CA"},
      {"France", "EBAY_FR"},
      {"it", "EBAY_IT"},
      {"ESP", "EBAY_ES"},
      {"the Netherlands", std::nullopt},
      {"Netherlands", "EBAY_NL"},
      {"Great Britain", std::nullopt},
      {"Austria", std::nullopt},
      // Texts that already name a marketplace keep their own punctuation.
      {"ebay_us", "EBAY_US"},
      {"  eBayMotors ", "EBAYMOTORS"},
      {"EBAY-us", "EBAY-US"},
      {"e.b.a.y", "E.B.A.Y"},
      {"eBay", "EBAY"},
      // Full upper-casing: "ß" becomes "SS", the "ﬁ" ligature "FI".
      {"ebay_stra\xC3\x9F" "e", "EBAY_STRASSE"},
      {" ebay_\xC3\x9F ", "EBAY_SS"},
      {"ebay-\xEF\xAC\x81n", "EBAY-FIN"},
      {"ebay_caf\xC3\xA9", "EBAY_CAF\xC3\x89"},
      {"\xC3\x89" "BAY_US", std::nullopt},  // "ÉBAY_US": its compact form is "BAYUS"
      {"eba", std::nullopt},
      {"", std::nullopt},
      {"!?-. ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_marketplace_code(c.text), c.expected) << c.text.value_or("<none>");
  }
}

TEST(MarketplaceIdOrDefault, TheFoundIdAsItIsElseEbayUs) {
  EXPECT_EQ(marketplace_id_or_default(std::string("EBAY_DE")), "EBAY_DE");
  EXPECT_EQ(marketplace_id_or_default(std::string(" ebay_gb")), " ebay_gb");  // the caller's own reading stands
  EXPECT_EQ(marketplace_id_or_default(std::nullopt), "EBAY_US");
}

}  // namespace
}  // namespace kerbonix::ebay::api
