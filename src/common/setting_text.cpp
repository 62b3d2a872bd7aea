/*
 * Trims text and converts between text and numbers without using the locale. The parsers take a
 * number only if it fills the whole text, so callers trim first where spaces may occur.
 */
#include "common/setting_text.hpp"

#include <array>
#include <charconv>
#include <system_error>


namespace kerbonix::common {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  // from_chars takes a minus sign but not a plus sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would be read as -5, since from_chars accepts the minus sign left
    // over.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // A number beyond 64 bits sets ec, and trailing text as in "12x" leaves end short of the text's
  // end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_plain_number(double value) {
  if (value == 0) value = 0;  // no "-0"
  // Fixed notation writes out all zeros: the largest doubles have 309 digits, and the tiniest need
  // over 320 characters.
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return std::string();
  return std::string(buf.data(), end);
}

}  // namespace kerbonix::common
