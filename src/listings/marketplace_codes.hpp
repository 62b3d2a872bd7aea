#pragma once
// eBay marketplace ids from the free-text site, country or marketplace names
// that eBay account records carry, and whether a source's value for a field
// disagrees with another value.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::listings {

// The text with every character other than an ASCII letter or digit removed.
std::string compact_alphanumeric(std::string_view text);
// The compact form of the text after full Unicode lower-casing (a few non-ASCII
// letters, such as the Kelvin sign, lower-case to ASCII ones).
std::string lower_compact_alphanumeric(std::string_view text);

// "EBAY_" and two letters for a known country or site name ("United States",
// "u.s.a.", "GB", "Germany" …), the text itself upper-cased and trimmed when it
// already names an eBay marketplace ("ebay_us"), and none otherwise.
std::optional<std::string> normalize_marketplace_code(std::optional<std::string_view> text);

// Does a candidate's value disagree with the value under assessment for the
// field? Only when both have a letter or digit and they are not the same value
// for that field; a candidate without a value never disagrees.
bool candidate_value_conflicts(std::string_view field_key, std::string_view assessed_value,
                               std::optional<std::string_view> candidate_value);

}  // namespace kerbonix::listings
