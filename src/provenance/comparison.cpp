/*
 * Decides whether two values of a field count as the same, with the field's key choosing how both
 * are normalised before they are compared exactly.
 */
#include "provenance/comparison.hpp"

#include <string>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "listings/marketplace_codes.hpp"

namespace kerbonix::provenance {

namespace {
constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
}  // namespace

bool values_match_for_field(std::string_view field_key, std::string_view a, std::string_view b) {
  std::string_view key = trim_unicode_whitespace(field_key);
  if (key.starts_with(kItemSpecificsPrefix)) key.remove_prefix(kItemSpecificsPrefix.size());
  if (item_specifics::is_barcode_item_specific_key(key) || item_specifics::is_catalog_number_item_specific_key(key)) {
    // A value that normalises to nothing matches nothing, not even another empty one, so two blank
    // values give false.
    const std::string left = item_specifics::normalize_identifier_value(a);
    return !left.empty() && left == item_specifics::normalize_identifier_value(b);
  }
  const std::string left = listings::lower_compact_alphanumeric(a);
  return !left.empty() && left == listings::lower_compact_alphanumeric(b);
}

}  // namespace kerbonix::provenance
