/*
 * Turns optional setting texts into switches, counts and modes. White space around a value is
 * ignored throughout, while letter case is ignored only where the text passes through
 * trimmed_ascii_lower. The functions differ in how they answer absent or unreadable text: some
 * return no value, others a default or false.
 */
#include "common/setting_words.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "core/result.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::common {
namespace {

// A text's position is the numeric value of its mode. Both conversions below cast between the two,
// so the order here must follow the enum.
constexpr std::array<std::string_view, 4> kModeTexts = {"one_source", "matching_results", "agreeing_sources",
                                                        "three_agreeing_sources"};

std::string trimmed_ascii_lower(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

}  // namespace

// The default stands in only for absent text. An empty or unknown word gives false even when the
// default is true.
bool parse_bool_setting(std::optional<std::string_view> text, bool default_value) {
  if (!text) return default_value;
  const std::string word = trimmed_ascii_lower(*text);
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

// Letter case counts here: "FALSE" is present but not equal, so the answer is false rather than no
// value.
std::optional<bool> is_false_setting(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return trim_unicode_whitespace(*text) == "false";
}

std::optional<bool> is_true_setting(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return trim_unicode_whitespace(*text) == "true";
}

std::optional<std::uint64_t> parse_optional_count(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = trim_unicode_whitespace(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // The whole text must be digits: from_chars would stop at the first other one.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Only overflow can still fail here, as with 18446744073709551616, one above the 64-bit maximum.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_setting_tristate(std::string_view text) {
  const std::string word = trimmed_ascii_lower(text);
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "off" || word == "no" || word == "false") return false;
  return std::nullopt;
}

std::string_view auto_fill_value_support_mode_text(AutoFillValueSupportMode mode) {
  // The index is not checked, so the mode must be one of the four listed.
  return kModeTexts[static_cast<std::size_t>(mode)];
}

std::optional<AutoFillValueSupportMode> parse_auto_fill_value_support_mode(std::string_view text) {
  const std::string word = trimmed_ascii_lower(text);
  for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
    if (word == kModeTexts[i]) return static_cast<AutoFillValueSupportMode>(i);
  }
  return std::nullopt;
}

std::uint64_t parse_clamped_count_setting(std::optional<std::string_view> text, std::uint64_t default_value,
                                          std::uint64_t lower, std::uint64_t upper) {
  // std::clamp is undefined for crossed bounds, so they end the process here, even when the text
  // is absent.
  if (lower > upper) fatal("parse_clamped_count_setting: the lower bound is above the upper bound");
  const std::optional<std::uint64_t> value = parse_optional_count(text);
  // The default is returned unclamped, also for a number too large to parse. With bounds 1 and 10,
  // "50" gives 10, but "abc" with default 0 gives 0.
  if (!value) return default_value;
  return std::clamp(*value, lower, upper);
}

}  // namespace kerbonix::common
