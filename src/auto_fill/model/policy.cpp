/*
 * Turns stored setting texts into a policy, and into a one-line fingerprint of selected keys. Both
 * look keys up through find_text, so a missing key is a normal case: parsing keeps a default, and
 * the fingerprint shows nothing after the "=". The last function goes the other way and reads one
 * setting back out of a fingerprint.
 */
#include "auto_fill/model/policy.hpp"

#include <algorithm>
#include <charconv>

#include "common/setting_words.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::model {

namespace {

// The view points into the map's own string, so it holds only while `values` lives and that entry
// is unchanged.
std::optional<std::string_view> find_text(const AutoFillSettingTexts& values, std::string_view key) {
  auto found = values.find(std::string(key));
  if (found == values.end()) return std::nullopt;
  return std::string_view(found->second);
}

// Optional "+", then decimal digits that fit 64 bits; anything else is no count.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  text = trim_unicode_whitespace(text);
  // Needed because from_chars does not accept a plus sign. One sign is removed, so "+12" gives 12
  // and "++12" fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow: "18446744073709551616" is all digits but one past the 64-bit maximum, so it
  // gives no count.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

AutoFillPolicy parse_auto_fill_policy(const AutoFillSettingTexts& values,
                                      std::optional<std::string_view> refill_source) {
  AutoFillPolicy policy;
  const auto switch_of = [&](std::string_view key, bool fallback) {
    const auto text = find_text(values, key);
    // Unreadable text gets the same fallback as a missing key.
    return text ? parse_setting_tristate(*text).value_or(fallback) : fallback;
  };
  policy.require_identifier = switch_of("resolver_require_identifier", false);
  policy.create_custom_item_specifics = switch_of("auto_fill_create_custom_item_specifics", true);
  if (const auto text = find_text(values, "auto_fill_max_values_per_field")) {
    if (const auto count = parse_count(*text)) {
      // A stored "0" becomes 1; unreadable text never gets here and leaves the default.
      policy.max_values_per_field = std::clamp<std::uint64_t>(*count, 1, kMaxValuesPerFieldLimit);
    }
  }
  std::optional<common::AutoFillValueSupportMode> mode;
  if (const auto text = find_text(values, "auto_fill_value_support_mode")) {
    mode = common::parse_auto_fill_value_support_mode(*text);
  }
  // A missing or unknown mode ends as agreeing_sources with 2 and 2. matching_results has the same
  // numbers and differs in support_kind alone.
  switch (mode.value_or(common::AutoFillValueSupportMode::agreeing_sources)) {
    case common::AutoFillValueSupportMode::one_source:
      policy.support_kind = AutoFillSupportKind::one_source;
      policy.min_sources = 1;
      policy.consensus_min_support = std::nullopt;
      break;
    case common::AutoFillValueSupportMode::matching_results:
      policy.support_kind = AutoFillSupportKind::matching_results;
      policy.min_sources = 2;
      policy.consensus_min_support = 2;
      break;
    case common::AutoFillValueSupportMode::agreeing_sources:
      policy.support_kind = AutoFillSupportKind::agreeing_sources;
      policy.min_sources = 2;
      policy.consensus_min_support = 2;
      break;
    case common::AutoFillValueSupportMode::three_agreeing_sources:
      policy.support_kind = AutoFillSupportKind::agreeing_sources;
      policy.min_sources = 3;
      policy.consensus_min_support = 3;
      break;
  }
  if (refill_source) {
    if (const std::string_view trimmed = trim_unicode_whitespace(*refill_source); !trimmed.empty()) {
      policy.refill_source = std::string(trimmed);
    }
  }
  return policy;
}

std::optional<AutoFillPolicy> parse_auto_fill_policy_if_enabled(const AutoFillSettingTexts& values,
                                                                std::optional<std::string_view> refill_source) {
  const auto text = find_text(values, "auto_fill_extraction");
  // Stricter than switch_of: missing, unreadable and off all give no policy.
  if (!text || parse_setting_tristate(*text) != true) return std::nullopt;
  return parse_auto_fill_policy(values, refill_source);
}

std::string format_auto_fill_policy_fingerprint(const AutoFillSettingTexts& values) {
  std::string out;
  // The key list fixes the order, so equal settings give equal text whatever order the map has.
  for (std::string_view key : kAutoFillPolicyFingerprintKeys) {
    if (!out.empty()) out.push_back('|');
    out.append(key);
    out.push_back('=');
    if (const auto text = find_text(values, key)) out.append(*text);
  }
  return out;
}

bool read_seller_listing_details_flag(std::string_view fingerprint) {
  constexpr std::string_view kPrefix = "auto_fill_seller_listing_details=";
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = fingerprint.find('|', start);
    const std::string_view segment =
        fingerprint.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    // Comparing with false means that an unreadable value counts as on, like a missing segment; an
    // explicit off is needed to turn it off.
    if (segment.starts_with(kPrefix)) return parse_setting_tristate(segment.substr(kPrefix.size())) != false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

}  // namespace kerbonix::auto_fill::model
