#pragma once
// The rules Auto Fill works under for one listing, parsed from the effective
// setting texts (a listing's own rows already in place of the global ones), and
// the fingerprint of those rules that plans carry and compare.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/setting_words.hpp"

namespace kerbonix::auto_fill::model {

// Read for a listing's policy, in this order.
inline constexpr std::array<std::string_view, 6> kAutoFillPolicySettingKeys = {
    "auto_fill_extraction",           "resolver_require_identifier",   "auto_fill_create_custom_item_specifics",
    "auto_fill_max_values_per_field", "auto_fill_value_support_mode", "auto_fill_seller_listing_details",
};
// The fingerprint's keys: the policy keys without the on/off switch, so turning
// Auto Fill off and on again leaves the fingerprint as it was.
inline constexpr std::array<std::string_view, 5> kAutoFillPolicyFingerprintKeys = {
    "resolver_require_identifier",    "auto_fill_create_custom_item_specifics", "auto_fill_max_values_per_field",
    "auto_fill_value_support_mode", "auto_fill_seller_listing_details",
};

inline constexpr std::uint64_t kDefaultMaxValuesPerField = 5;
inline constexpr std::uint64_t kMaxValuesPerFieldLimit = 25;

enum class AutoFillSupportKind : std::uint8_t { agreeing_sources = 0, matching_results = 1, one_source = 2 };

struct AutoFillPolicy {
  bool require_identifier = false;
  bool create_custom_item_specifics = true;
  std::uint64_t max_values_per_field = kDefaultMaxValuesPerField;  // 1..25
  AutoFillSupportKind support_kind = AutoFillSupportKind::agreeing_sources;
  std::uint64_t min_sources = 2;
  std::optional<std::uint64_t> consensus_min_support = 2;  // none for one source
  std::optional<std::string> refill_source;                // trimmed, never blank
  friend bool operator==(const AutoFillPolicy&, const AutoFillPolicy&) = default;
};

using AutoFillSettingTexts = std::unordered_map<std::string, std::string>;

// The switch readers live in common/ so that every setting reads one set of words.
using common::parse_setting_tristate;

// Never fails: absent or unrecognised texts take the defaults above.
AutoFillPolicy parse_auto_fill_policy(const AutoFillSettingTexts& values, std::optional<std::string_view> refill_source);
// None unless `auto_fill_extraction` reads as on.
std::optional<AutoFillPolicy> parse_auto_fill_policy_if_enabled(const AutoFillSettingTexts& values,
                                                                std::optional<std::string_view> refill_source);
// "key=<text as stored>" for each fingerprint key, joined with "|".
std::string format_auto_fill_policy_fingerprint(const AutoFillSettingTexts& values);
// Whether Auto Fill may take values from seller listings, read back from a
// fingerprint: only an explicit off word in its segment says no.
bool read_seller_listing_details_flag(std::string_view fingerprint);

}  // namespace kerbonix::auto_fill::model
