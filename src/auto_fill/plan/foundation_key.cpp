/*
 * Builds the text key under which a plan foundation is cached, and takes such keys apart to name
 * what changed between two of them. A key joins the listing id, two input signatures, the rule
 * settings and the field inventory, in that order. Settings that vary between projections are cut
 * out first, so plans differing only in those share one key. Splitting works from the right and so
 * depends on the inventory being last and the settings next to last.
 */
#include "auto_fill/plan/foundation_key.hpp"

#include <algorithm>
#include <array>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// The settings a prepared projection varies; the foundation must not depend on them.
constexpr std::array<std::string_view, 3> kProjectedSettingPrefixes = {
    "auto_fill_create_custom_item_specifics=",
    "auto_fill_max_values_per_field=",
    "auto_fill_value_support_mode=",
};

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// Keeps empty parts: "a||b" gives "a", "" and "b", and an empty text gives one empty part. Joining
// the parts with the same separator therefore restores the text exactly. The parts are views into
// the caller's text and must not outlive it.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string join(std::span<const std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string_view> filter_foundation_setting_segments(std::span<const std::string_view> segments) {
  std::vector<std::string_view> kept;
  for (std::string_view segment : segments) {
    // The prefixes end in "=", so a setting whose name merely begins like one of them is kept.
    const bool projected = std::ranges::any_of(kProjectedSettingPrefixes,
                                               [&](std::string_view prefix) { return segment.starts_with(prefix); });
    if (!projected) kept.push_back(segment);
  }
  return kept;
}

// For example, "a=1|auto_fill_max_values_per_field=5|b=2" becomes "a=1|b=2", and a different limit
// gives the same result. The order of the remaining segments is kept, so the same settings in
// another order give another fingerprint.
std::string foundation_settings_fingerprint(std::string_view policy_fingerprint) {
  const std::vector<std::string_view> segments = split_all(policy_fingerprint, '|');
  const std::vector<std::string_view> kept = filter_foundation_setting_segments(segments);
  return join(kept, "|");
}

std::string rule_settings_signature(std::string_view rule_fingerprint) {
  return foundation_settings_fingerprint(rule_fingerprint);
}

// The last part is the inventory and the one before it the settings; all that is left, listing id
// and both signatures, stays together as the assessed fingerprint. With fewer separators the
// leftmost parts stay empty: a key without any is all inventory.
FoundationKeyParts split_foundation_key(std::string_view key) {
  FoundationKeyParts parts;
  const char separator = kFoundationKeyPartSeparator.front();
  const std::size_t last = key.rfind(separator);
  if (last == std::string_view::npos) {
    parts.field_inventory = std::string(key);
    return parts;
  }
  parts.field_inventory = std::string(key.substr(last + 1));
  const std::string_view rest = key.substr(0, last);
  const std::size_t second = rest.rfind(separator);
  if (second == std::string_view::npos) {
    parts.foundation_settings = std::string(rest);
    return parts;
  }
  parts.foundation_settings = std::string(rest.substr(second + 1));
  parts.assessed_fingerprint = std::string(rest.substr(0, second));
  return parts;
}

// Names the first difference in a fixed order, so when both signatures and settings changed the
// answer is "assessed_fingerprint". A changed listing id is reported that way too.
// "foundation_key" means that all three parts agree, as they do for equal keys.
std::string_view classify_foundation_key_change(std::string_view stored_key, std::string_view new_key) {
  const FoundationKeyParts stored = split_foundation_key(stored_key);
  const FoundationKeyParts fresh = split_foundation_key(new_key);
  if (stored.assessed_fingerprint != fresh.assessed_fingerprint) return "assessed_fingerprint";
  if (stored.foundation_settings != fresh.foundation_settings) return "foundation_settings";
  if (stored.field_inventory != fresh.field_inventory) return "field_inventory";
  return "foundation_key";
}

std::string_view foundation_key_change_reason(std::string_view kept_key, std::string_view new_key) {
  return classify_foundation_key_change(kept_key, new_key);
}

std::string foundation_field_key(std::string_view field_path) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (path.empty()) return {};
  if (path.starts_with(kItemSpecificsPrefix)) {
    // The prefix is dropped and the rest normalized as an item-specific name, so spellings that
    // normalize alike share a key.
    return item_specifics::normalize_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
  }
  std::string key(path);
  for (char& c : key) {
    // Only ASCII letters are lowered; bytes of multi-byte UTF-8 characters pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string auto_fill_plan_foundation_key(std::string_view listing_id,
                                          const resolution::inputs::ResolutionInputSignatures& signatures,
                                          std::string_view rule_fingerprint,
                                          std::span<const std::string_view> field_paths) {
  std::vector<std::string> keys;
  keys.reserve(field_paths.size());
  for (std::string_view path : field_paths) {
    std::string key = foundation_field_key(path);
    // Blank paths yield an empty key and leave no trace in the inventory.
    if (!key.empty()) keys.push_back(std::move(key));
  }
  // Sorting makes the key independent of field order, and unique needs it because it removes only
  // neighbouring duplicates. Paths "Title", "description" and "title" give description, title.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::string out(listing_id);
  out.append(kFoundationKeyPartSeparator);
  out.append(signatures.assessed_inputs_signature);
  out.append(kFoundationKeyPartSeparator);
  out.append(signatures.authority_signature);
  out.append(kFoundationKeyPartSeparator);
  // This part and the inventory must stay the last two, or split_foundation_key would report the
  // wrong part as changed.
  out.append(rule_settings_signature(rule_fingerprint));
  out.append(kFoundationKeyPartSeparator);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) out.append(kFoundationFieldKeySeparator);
    out.append(keys[i]);
  }
  return out;
}

}  // namespace kerbonix::auto_fill::plan
