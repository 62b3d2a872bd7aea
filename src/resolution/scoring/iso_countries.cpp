/*
 * Finds a country by reducing both the query and the listed codes and names to the same compact
 * key and looking it up in a hash index built on first use.
 */
#include "resolution/scoring/iso_countries.hpp"

#include <string>
#include <unordered_map>

#include "resolution/scoring/field_values.hpp"

namespace kerbonix::resolution::scoring {

namespace {

constexpr std::size_t kLongestKey = 64;

// The index stores pointers into the iso_countries() data, which must therefore outlive it. An
// absent name is "" and gives an empty key, which is not entered.
const std::unordered_map<std::string, const IsoCountry*>& country_index() {
  static const std::unordered_map<std::string, const IsoCountry*> index = [] {
    std::unordered_map<std::string, const IsoCountry*> out;
    for (const auto& country : iso_countries()) {
      for (const char* text : {country.alpha_2, country.alpha_3, country.numeric, country.name,
                               country.official_name, country.common_name}) {
        std::string key = compact_match_key(text);
        // A key two countries share would name neither for sure; the first keeps it.
        if (!key.empty() && key.size() <= kLongestKey) out.try_emplace(std::move(key), &country);
      }
    }
    return out;
  }();
  return index;
}

}  // namespace

const IsoCountry* find_iso_country(std::string_view text) {
  const std::string key = compact_match_key(text);
  if (key.empty() || key.size() > kLongestKey) return nullptr;
  const auto& index = country_index();
  const auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// The null test matters: without it two unknown texts would both give nullptr and count as the
// same country.
bool same_iso_country(std::string_view a, std::string_view b) {
  const IsoCountry* first = find_iso_country(a);
  return first != nullptr && first == find_iso_country(b);
}

}  // namespace kerbonix::resolution::scoring
