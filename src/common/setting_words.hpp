#pragma once
// Readers of the words that settings hold: on/off switches, the Auto Fill
// value support mode and counts kept within bounds. Pure text, shared by the
// engines and the start-up upgrades; nothing here fails.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kerbonix::common {

// A settings switch: an absent text gives `default_value`; otherwise true only
// for "1", "on", "yes" or "true" after trimming white space and lower-casing
// ASCII letters (a blank text, "false" and any other word give false).
bool parse_bool_setting(std::optional<std::string_view> text, bool default_value);

// A switch that is only ever turned off explicitly: true exactly when the
// trimmed text is "false", byte for byte ("False" is not); an absent text
// gives none, which callers take as on.
std::optional<bool> is_false_setting(std::optional<std::string_view> text);

// A switch that is only ever turned on explicitly: true exactly when the
// trimmed text is "true", byte for byte ("TRUE" and "1" are not); an absent
// text gives none, which each caller settles.
std::optional<bool> is_true_setting(std::optional<std::string_view> text);

// A count as a setting holds it: the trimmed text must be decimal digits with
// at most one leading "+" and fit 64 bits; a blank text, a sign alone, a "-",
// any other character or an overflow gives none, as does an absent text.
std::optional<std::uint64_t> parse_optional_count(std::optional<std::string_view> text);

// A switch word that tells "not a switch word" apart: "1", "on", "yes", "true"
// are on and "0", "off", "no", "false" off, after the same trimming and
// lower-casing; anything else, a blank text included, is none.
std::optional<bool> parse_setting_tristate(std::string_view text);

// How many independent sources must back an Auto Fill value.
enum class AutoFillValueSupportMode { one_source, matching_results, agreeing_sources, three_agreeing_sources };

// "one_source", "matching_results", "agreeing_sources", "three_agreeing_sources".
std::string_view auto_fill_value_support_mode_text(AutoFillValueSupportMode mode);

// Trimmed and ASCII-lower-cased, one of the four words; anything else is no mode.
std::optional<AutoFillValueSupportMode> parse_auto_fill_value_support_mode(std::string_view text);

// A count kept in a setting: the trimmed text must be decimal digits with at
// most one leading "+" and fit 64 bits; the number is then clamped into
// [lower, upper]. An absent text, a blank one, a sign alone, a "-", any other
// character or an overflow gives `default_value` as it is. A lower bound above
// the upper one is a broken invariant.
std::uint64_t parse_clamped_count_setting(std::optional<std::string_view> text, std::uint64_t default_value,
                                          std::uint64_t lower, std::uint64_t upper);

}  // namespace kerbonix::common
