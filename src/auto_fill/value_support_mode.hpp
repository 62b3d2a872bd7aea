#pragma once
// The Auto Fill value support mode and the setting words that the settings
// commands share with Auto Fill.

#include <optional>
#include <string_view>

namespace kerbonix::auto_fill {

// How many independent sources must back an Auto Fill value.
enum class AutoFillValueSupportMode { one_source, matching_results, agreeing_sources, three_agreeing_sources };

// "one_source", "matching_results", "agreeing_sources", "three_agreeing_sources".
std::string_view auto_fill_value_support_mode_text(AutoFillValueSupportMode mode);

// Trimmed and ASCII-lower-cased, one of the four words; anything else is no mode.
std::optional<AutoFillValueSupportMode> parse_auto_fill_value_support_mode(std::string_view text);

// A settings switch: an absent text gives `default_value`; otherwise true only
// for "1", "on", "yes" or "true" after trimming and ASCII lower-casing.
bool parse_bool_setting(std::optional<std::string_view> text, bool default_value);

// The resolver settings whose global rows change only through the policy
// preview and apply flow (compared exactly).
bool is_policy_governed_resolver_setting(std::string_view key);

}  // namespace kerbonix::auto_fill
