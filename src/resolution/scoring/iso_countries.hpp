#pragma once
// The ISO 3166-1 countries (generated at build time from the iso-codes JSON)
// and the lookup of a country by any of its codes or names in compact form.

#include <span>
#include <string_view>

namespace kerbonix::resolution::scoring {

struct IsoCountry {
  const char* alpha_2;  // "US"
  const char* alpha_3;  // "USA"
  const char* numeric;  // "840"
  const char* name;
  const char* official_name;  // "" when the list gives none
  const char* common_name;    // "" when the list gives none
};

std::span<const IsoCountry> iso_countries();

// The country whose alpha-2, alpha-3 or numeric code or one of whose names has
// the text's compact form ("United States", "usa", "U.S.A." and "840" all find
// the United States); none for other texts and for compact forms over 64
// characters. The key index is built once.
const IsoCountry* find_iso_country(std::string_view text);

// Whether both texts find the same country.
bool same_iso_country(std::string_view a, std::string_view b);

}  // namespace kerbonix::resolution::scoring
