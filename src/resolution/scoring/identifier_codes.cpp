/*
 * Decides whether a text is a well-formed product code and whether a field may hold it. The text
 * is trimmed and upper-cased, its length selects the checksum and the kind, and the field key then
 * selects the kinds allowed. The checksum helpers trust their caller for length and, in the GS1
 * case, for digits only, so the classifier must test those first.
 */
#include "resolution/scoring/identifier_codes.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"

namespace kerbonix::resolution::scoring {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects exactly ten characters, weighted 10 down to 1. Example: 0306406152 sums to 132, which is
// 12 * 11, so it holds. X stands for 10 and is accepted only in the last place.
bool isbn_10_checksum_holds(std::string_view code) {
  int sum = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    int value = 0;
    if (is_digit(c)) {
      value = c - '0';
    } else if (c == 'X' && i + 1 == code.size()) {
      value = 10;
    } else {
      return false;
    }
    sum += value * static_cast<int>(10 - i);
  }
  return sum % 11 == 0;
}

// Needs a non-empty text of digits. Example: 96385074 has the weighted sum 86 before its last
// digit, and 10 - 6 gives the check digit 4. The outer remainder turns 10 into 0 when the sum ends
// in 0.
bool gs1_check_digit_holds(std::string_view digits) {
  // Weights 3, 1, 3, … from the digit next to the check digit leftwards.
  int sum = 0;
  int weight = 3;
  for (std::size_t i = digits.size() - 1; i-- > 0;) {
    sum += (digits[i] - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10 == digits.back() - '0';
}

}  // namespace

IdentifierCode classify_identifier_code(std::string_view text) {
  IdentifierCode out;
  out.code = unicode_uppercase(trim_unicode_whitespace(text));
  const std::string_view code = out.code;
  if (code.size() == 10) {
    out.kind = IdentifierKind::isbn_10;
    out.valid = isbn_10_checksum_holds(code);
    return out;
  }
  if (code.empty() || !std::all_of(code.begin(), code.end(), is_digit)) return out;
  // The length test runs first and keeps short codes away from the checksum. Lengths without a
  // kind of their own, such as 11, can still be valid and stay `other`.
  out.valid = code.size() >= 8 && gs1_check_digit_holds(code);
  switch (code.size()) {
    case 8: out.kind = IdentifierKind::ean_8; break;
    case 12: out.kind = IdentifierKind::upc_a; break;
    case 13:
      out.kind = code.starts_with("978") || code.starts_with("979") ? IdentifierKind::isbn_13 : IdentifierKind::ean_13;
      break;
    case 14: out.kind = IdentifierKind::gtin_14; break;
    default: out.kind = IdentifierKind::other; break;
  }
  return out;
}

// A 13-digit code starting with 978 or 979 is isbn_13, so "ean" refuses it while "gtin_13" takes
// it. The general keys in the last line accept any kind, and a key not listed accepts none.
bool identifier_kind_allowed_for_field(std::string_view field_key, IdentifierKind kind) {
  std::string key = unicode_lowercase(trim_unicode_whitespace(field_key));
  std::replace(key.begin(), key.end(), ' ', '_');
  const auto one_of = [kind](std::initializer_list<IdentifierKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  using K = IdentifierKind;
  if (key == "upc" || key == "gtin_12") return one_of({K::upc_a});
  if (key == "ean" || key == "ean13" || key == "ean_13") return one_of({K::ean_13, K::ean_8});
  if (key == "gtin_13") return one_of({K::ean_13, K::isbn_13});
  if (key == "isbn") return one_of({K::isbn_10, K::isbn_13});
  if (key == "isbn_10") return one_of({K::isbn_10});
  if (key == "isbn_13") return one_of({K::isbn_13});
  return key == "barcode" || key == "gtin" || key == "upc_ean" || key == "upc_ean_13";
}

bool identifier_value_fits_field(std::string_view field_key, std::string_view value) {
  if (!item_specifics::is_barcode_item_specific_key(field_key)) return true;
  const IdentifierCode code = classify_identifier_code(value);
  return code.valid && identifier_kind_allowed_for_field(field_key, code.kind);
}

}  // namespace kerbonix::resolution::scoring
