#pragma once
// The key under which a plan foundation is cached and its build serialised: the
// listing, the two signatures of what its resolution assessed, the rule
// settings the foundation depends on, and the set of resolved field keys.
// Keys are compared byte for byte and never shown; when a kept key and a new
// one differ, the first part that differs names the reason.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolution/inputs/input_signatures.hpp"

namespace kerbonix::auto_fill::plan {

// Between the key's parts, and between the field keys of its last part.
inline constexpr std::string_view kFoundationKeyPartSeparator = "\x01";
inline constexpr std::string_view kFoundationFieldKeySeparator = "\x02";

// The segments that survive: all but those of the three settings a prepared
// projection varies (custom item specifics, values per field, support mode).
std::vector<std::string_view> filter_foundation_setting_segments(std::span<const std::string_view> segments);

// The rule fingerprint without those three settings' segments, joined again
// with "|" (empty segments kept like any other).
std::string foundation_settings_fingerprint(std::string_view policy_fingerprint);
// The same text under the name bundles record it by.
std::string rule_settings_signature(std::string_view rule_fingerprint);

struct FoundationKeyParts {
  std::string field_inventory;
  std::string foundation_settings;
  std::string assessed_fingerprint;  // may hold separators of its own
  friend bool operator==(const FoundationKeyParts&, const FoundationKeyParts&) = default;
};

// Split from the right at the last two separators; a missing part is empty.
FoundationKeyParts split_foundation_key(std::string_view key);

// Why two keys that differ as wholes differ: "assessed_fingerprint",
// "foundation_settings", "field_inventory", or "foundation_key" when the split
// shows no difference (a separator missing).
std::string_view classify_foundation_key_change(std::string_view stored_key, std::string_view new_key);
std::string_view foundation_key_change_reason(std::string_view kept_key, std::string_view new_key);

// A resolved field's key in the foundation key: an item specific ("item_specifics."
// exactly) by its normalised name, anything else by its trimmed path with ASCII
// letters lower-cased; empty when the path or the name is blank.
std::string foundation_field_key(std::string_view field_path);

// listing id, signature 2, signature 3, rule settings signature, and the
// sorted distinct field keys, separated as above.
std::string auto_fill_plan_foundation_key(std::string_view listing_id,
                                          const resolution::inputs::ResolutionInputSignatures& signatures,
                                          std::string_view rule_fingerprint,
                                          std::span<const std::string_view> field_paths);

// The same over any list of entries with a `field_path`.
template <class Entry>
std::string auto_fill_plan_foundation_key(std::string_view listing_id,
                                          const resolution::inputs::ResolutionInputSignatures& signatures,
                                          std::string_view rule_fingerprint, std::span<const Entry> entries) {
  std::vector<std::string_view> paths;
  paths.reserve(entries.size());
  for (const Entry& entry : entries) paths.push_back(entry.field_path);
  return auto_fill_plan_foundation_key(listing_id, signatures, rule_fingerprint,
                                       std::span<const std::string_view>(paths));
}

}  // namespace kerbonix::auto_fill::plan
