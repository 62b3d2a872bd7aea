#include "auto_fill/value_support_mode.hpp"

#include <array>
#include <string>

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill {

namespace {

constexpr std::array<std::string_view, 4> kModeTexts = {"one_source", "matching_results", "agreeing_sources",
                                                        "three_agreeing_sources"};

constexpr std::array<std::string_view, 7> kPolicyGovernedResolverSettings = {
    "resolver_consensus_boost",      "resolver_similarity_boost",   "resolver_require_identifier",
    "resolver_field_weights_json",   "resolver_similarity_penalty", "resolver_source_weights_json",
    "resolver_similarity_threshold",
};

std::string trimmed_ascii_lower(std::string_view text) {
  std::string out(trim_unicode_whitespace(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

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

bool parse_bool_setting(std::optional<std::string_view> text, bool default_value) {
  if (!text) return default_value;
  const std::string word = trimmed_ascii_lower(*text);
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool is_policy_governed_resolver_setting(std::string_view key) {
  for (std::string_view k : kPolicyGovernedResolverSettings) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace kerbonix::auto_fill
