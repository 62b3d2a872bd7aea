#pragma once
// When two written values of a listing field count as the same value, as the
// comparison of sources decides it.

#include <optional>
#include <string_view>

namespace kerbonix::resolution::scoring {

// True when `a` and `b` are the same value for the field. The key may carry an
// "item_specifics." prefix. Barcode and catalog-number fields compare their
// identifier forms ("0 0123 45" equals "12345"); other fields compare the
// lower-cased ASCII letters and digits ("The Wall" equals "the-wall"). A value
// `a` with nothing comparable never matches.
bool values_match_for_field(std::string_view field_key, std::string_view a, std::string_view b);

// The name the listing code uses for the same test.
inline bool field_values_match(std::string_view field_key, std::string_view a, std::string_view b) {
  return values_match_for_field(field_key, a, b);
}

// Does a candidate's value disagree with the value under assessment for the
// field? Only when both have a letter or digit and they are not the same value
// for that field; a candidate without a value never disagrees.
bool candidate_value_conflicts(std::string_view field_key, std::string_view assessed_value,
                               std::optional<std::string_view> candidate_value);

}  // namespace kerbonix::resolution::scoring
