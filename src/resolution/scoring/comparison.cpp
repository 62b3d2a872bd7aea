/*
 * Decides whether two written values of a field are equal, and builds on that to tell when a
 * candidate contradicts an assessed value. The field key selects the normalisation, and both sides
 * go through the same one before an exact comparison.
 */
#include "resolution/scoring/comparison.hpp"

#include <string>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::resolution::scoring {

namespace {
constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
}  // namespace

bool values_match_for_field(std::string_view field_key, std::string_view a, std::string_view b) {
  std::string_view key = trim_unicode_whitespace(field_key);
  if (key.starts_with(kItemSpecificsPrefix)) key.remove_prefix(kItemSpecificsPrefix.size());
  if (item_specifics::is_barcode_item_specific_key(key) || item_specifics::is_catalog_number_item_specific_key(key)) {
    const std::string left = item_specifics::normalize_identifier_value(a);
    // Without the empty check, two values that both reduce to nothing would count as equal.
    return !left.empty() && left == item_specifics::normalize_identifier_value(b);
  }
  const std::string left = records::lower_compact_alphanumeric(a);
  return !left.empty() && left == records::lower_compact_alphanumeric(b);
}

bool candidate_value_conflicts(std::string_view field_key, std::string_view assessed_value,
                               std::optional<std::string_view> candidate_value) {
  if (!candidate_value) return false;
  // A failed match alone is not a conflict: values without letters or digits never match, so they
  // are ruled out first on both sides.
  if (records::lower_compact_alphanumeric(assessed_value).empty()) return false;
  if (records::lower_compact_alphanumeric(*candidate_value).empty()) return false;
  return !field_values_match(field_key, *candidate_value, assessed_value);
}

}  // namespace kerbonix::resolution::scoring
