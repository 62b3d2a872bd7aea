#pragma once
// Barcode-like identifier codes (UPC, EAN, GTIN, ISBN): what kind a text looks
// like, whether its check digit holds, and whether it may stand in a given
// identifier field. A malformed code is never an error, only not valid.

#include <cstdint>
#include <string>
#include <string_view>

namespace kerbonix::resolution::scoring {

enum class IdentifierKind : std::uint8_t { upc_a, ean_13, ean_8, gtin_14, isbn_10, isbn_13, other };

struct IdentifierCode {
  std::string code;  // trimmed and upper-cased
  bool valid = false;
  IdentifierKind kind = IdentifierKind::other;
};

// Ten characters are judged as an ISBN-10 only; other all-digit codes by the
// GS1 check digit, their kind by length and (for 13 digits) the 978/979 prefix.
// Separators are not removed: "978-0-..." is `other` and not valid.
IdentifierCode classify_identifier_code(std::string_view text);

// Which kinds the field (trimmed, lower-cased, blanks as "_") can hold.
bool identifier_kind_allowed_for_field(std::string_view field_key, IdentifierKind kind);

// True for a field that holds no barcode; for a barcode field, true only for a
// valid code of a kind the field allows.
bool identifier_value_fits_field(std::string_view field_key, std::string_view value);

}  // namespace kerbonix::resolution::scoring
