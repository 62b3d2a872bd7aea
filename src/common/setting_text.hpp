#pragma once
// Small text rules shared by the start-up steps on settings and templates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8_text.hpp"

namespace kerbonix::common {

// Removes spaces (U+0020 only) at both ends, as SQL TRIM does.
std::string_view trim_spaces(std::string_view text);
// A whole number: optional "+" or "-", then decimal digits, within 64 bits.
std::optional<std::int64_t> parse_whole_number(std::string_view text);
// A decimal floating-point number (optional sign, fraction, exponent); the whole
// text must be the number. Infinities and NaN are read as such.
std::optional<double> parse_decimal_number(std::string_view text);
// The shortest decimal text that reads back as the same number, without exponent
// and without a fraction when the number is whole (70, 72.5).
std::string format_plain_number(double value);

}  // namespace kerbonix::common
