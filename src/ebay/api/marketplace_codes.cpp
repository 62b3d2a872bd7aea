/*
 * Turns free text into an eBay marketplace id. The text is reduced to upper-case letters and
 * digits, so spacing, dots and case do not matter; a text starting with "EBAY" is passed through,
 * and the others are looked up in a fixed table.
 */
#include "ebay/api/marketplace_codes.hpp"

#include <array>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

namespace {

// Names are compared with the compacted text, so each must be upper case without spaces or
// punctuation. The array size has to follow the number of rows, since unfilled rows would have
// empty names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kCountryMarketplaces{{
    {"US", "EBAY_US"},  {"USA", "EBAY_US"},  {"UNITEDSTATES", "EBAY_US"},
    {"UK", "EBAY_GB"},  {"GB", "EBAY_GB"},   {"GBR", "EBAY_GB"},
    {"UNITEDKINGDOM", "EBAY_GB"},
    {"DE", "EBAY_DE"},  {"DEU", "EBAY_DE"},  {"GERMANY", "EBAY_DE"},
    {"AU", "EBAY_AU"},  {"AUS", "EBAY_AU"},  {"AUSTRALIA", "EBAY_AU"},
    {"CA", "EBAY_CA"},  {"CAN", "EBAY_CA"},  {"CANADA", "EBAY_CA"},
    {"FR", "EBAY_FR"},  {"FRA", "EBAY_FR"},  {"FRANCE", "EBAY_FR"},
    {"IT", "EBAY_IT"},  {"ITA", "EBAY_IT"},  {"ITALY", "EBAY_IT"},
    {"ES", "EBAY_ES"},  {"ESP", "EBAY_ES"},  {"SPAIN", "EBAY_ES"},
    {"NL", "EBAY_NL"},  {"NLD", "EBAY_NL"},  {"NETHERLANDS", "EBAY_NL"},
}};

}  // namespace

std::optional<std::string> normalize_marketplace_code(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string compact = unicode_uppercase(records::compact_alphanumeric(*text));
  // The result comes from the original text, because compacting drops the underscore: " ebay_us "
  // is tested as "EBAYUS" but returned as "EBAY_US". An id absent from the table passes as well.
  if (compact.size() >= 4 && compact.starts_with("EBAY")) return unicode_uppercase(trim_unicode_whitespace(*text));
  if (compact.empty()) return std::nullopt;
  for (const auto& [name, marketplace] : kCountryMarketplaces) {
    if (name == compact) return std::string(marketplace);
  }
  return std::nullopt;
}

std::string marketplace_id_or_default(std::optional<std::string> found) {
  return found ? std::move(*found) : std::string(kFallbackMarketplaceId);
}

}  // namespace kerbonix::ebay::api
