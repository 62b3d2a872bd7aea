// The generated ISO 3166-1 table and the country lookup by codes and names.

#include "resolution/scoring/iso_countries.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kerbonix::resolution::scoring {
namespace {

TEST(IsoCountries, TheGeneratedTableHoldsTheCountries) {
  const auto countries = iso_countries();
  // A lower bound rather than an exact count, so the table may gain rows without breaking this
  // check.
  EXPECT_GE(countries.size(), 249U);
  bool has_germany = false;
  for (const auto& c : countries) {
    EXPECT_EQ(std::string(c.alpha_2).size(), 2U) << c.name;
    EXPECT_EQ(std::string(c.alpha_3).size(), 3U) << c.name;
    // The codes become strings so that their text is compared, not pointers. A DEU row with any
    // other numeric code leaves the flag false.
    if (std::string(c.alpha_3) == "DEU") has_germany = std::string(c.numeric) == "276";
  }
  EXPECT_TRUE(has_germany);
}

TEST(IsoCountries, CodesAndNamesFindTheSameCountry) {
  const IsoCountry* us = find_iso_country("United States");
  ASSERT_NE(us, nullptr);
  EXPECT_STREQ(us->alpha_2, "US");
  for (const char* text : {"usa", "U.S.A.", "US", "840", " united states of america "}) {
    // This compares addresses: each spelling must lead to the same table row, not to a copy of it.
    EXPECT_EQ(find_iso_country(text), us) << text;
  }
  EXPECT_TRUE(same_iso_country("GB", "United Kingdom"));
  EXPECT_TRUE(same_iso_country("GBR", "gb"));
  EXPECT_TRUE(same_iso_country("276", "Germany"));
  EXPECT_FALSE(same_iso_country("Germany", "France"));
  // Equal texts are not enough, as both must name a known country.
  EXPECT_FALSE(same_iso_country("Atlantis", "Atlantis"));
  EXPECT_EQ(find_iso_country(""), nullptr);
  EXPECT_EQ(find_iso_country(std::string(65, 'a')), nullptr);
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
