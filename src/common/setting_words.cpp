#include "common/setting_words.hpp"

#include <array>
#include <string>

#include "core/utf8_text.hpp"

namespace kerbonix::common {
namespace {

constexpr std::array<std::string_view, 4> kModeTexts = {"one_source", "matching_results", "agreeing_sources",
                                                        "three_agreeing_sources"};

std::string trimmed_ascii_lower(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

}  // namespace

bool parse_bool_setting(std::optional<std::string_view> text, bool default_value) {
  if (!text) return default_value;
  const std::string word = trimmed_ascii_lower(*text);
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

std::optional<bool> is_false_setting(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return trim_unicode_whitespace(*text) == "false";
}

std::optional<bool> parse_setting_tristate(std::string_view text) {
  const std::string word = trimmed_ascii_lower(text);
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "off" || word == "no" || word == "false") return false;
  return std::nullopt;
}

std::string_view auto_fill_value_support_mode_text(AutoFillValueSupportMode mode) {
  return kModeTexts[static_cast<std::size_t>(mode)];
}

std::optional<AutoFillValueSupportMode> parse_auto_fill_value_support_mode(std::string_view text) {
  const std::string word = trimmed_ascii_lower(text);
  for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
    if (word == kModeTexts[i]) return static_cast<AutoFillValueSupportMode>(i);
  }
  return std::nullopt;
}

}  // namespace kerbonix::common
