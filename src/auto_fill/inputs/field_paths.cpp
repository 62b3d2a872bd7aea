/*
 * Turns field paths as callers spell them into comparable keys, and keys back into the spelling a
 * listing or template uses. A path that names an item specific is cut after the prefix, the rest
 * is reduced to a key, and the key is widened to its alias group. The index builders store a name
 * under each of its aliases, and the resolver looks the aliases of a path up one by one. Which
 * spelling it finds depends on the order in which the sources are entered.
 */
#include "auto_fill/inputs/field_paths.hpp"

#include <algorithm>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/inputs/value_support.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// The item-specific name of a path that names one, else none.
std::optional<std::string_view> item_specific_name(std::string_view field_path) {
  const std::string_view trimmed = trim_unicode_whitespace(field_path);
  if (!trimmed.starts_with(kItemSpecificsPrefix)) return std::nullopt;
  const std::string_view rest = trimmed.substr(kItemSpecificsPrefix.size());
  // The key serves only to reject names with nothing left after normalising; the name itself goes
  // back as written.
  if (item_specifics::normalize_item_specific_key(rest).empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::string normalize_auto_fill_field_path(std::string_view field_path) {
  const std::string_view trimmed = trim_unicode_whitespace(field_path);
  const std::string lowered = ascii_lower(trimmed);
  if (lowered == "title" || lowered == "description") return lowered;
  // The prefix is tested on the text before lowering: " TITLE " gives "title", but
  // "Item_Specifics.Brand" gives an empty path.
  if (!trimmed.starts_with(kItemSpecificsPrefix)) return {};
  const std::string key = item_specifics::canonical_item_specific_key(trimmed.substr(kItemSpecificsPrefix.size()));
  if (key.empty()) return {};
  return std::string(kItemSpecificsPrefix) + key;
}

std::vector<std::string> item_specific_key_aliases(std::string_view name) {
  std::string key = item_specifics::normalize_item_specific_key(name);
  if (const auto* group = item_specifics::item_specific_alias_group(key)) return *group;
  // A name that normalises to nothing can still yield one empty key here, so the callers that
  // index or look up names test for that first.
  return {std::move(key)};
}

bool is_custom_item_specific_path(std::string_view field_path, const std::unordered_set<std::string>& known_keys) {
  const auto name = item_specific_name(field_path);
  if (!name) return false;
  for (const auto& alias : item_specific_key_aliases(*name)) {
    if (known_keys.contains(alias)) return false;
  }
  return true;
}

bool is_user_cleared_path(const AutoFillUserBlocks& blocks, std::string_view field_path, std::string_view value,
                          std::optional<std::string_view> other) {
  // Blocks are keyed by normalised path, so a clear covers the other spellings of its field. The
  // value stored in the block is not read; the caller passes the one to compare.
  if (!blocks.contains(normalize_auto_fill_field_path(field_path))) return false;
  if (!other) return true;
  const std::string left = resolution::inputs::compact_value_key(value);
  return left.empty() || left != resolution::inputs::compact_value_key(*other);
}

void register_item_specific_aliases(ItemSpecificAliasIndex& index, std::string_view name) {
  if (item_specifics::normalize_item_specific_key(name).empty()) return;
  // An alias already taken keeps its first name, while the free aliases of the same name are still
  // added.
  for (auto& alias : item_specific_key_aliases(name)) index.try_emplace(std::move(alias), name);
}

ItemSpecificAliasIndex build_item_specific_alias_index(std::string_view template_fields_json,
                                                       std::span<const std::string> names) {
  ItemSpecificAliasIndex index;
  for (const auto& key : records::parse_field_keys_json(template_fields_json)) {
    register_item_specific_aliases(index, key);
  }
  for (const auto& name : names) register_item_specific_aliases(index, name);
  return index;
}

ItemSpecificAliasIndex build_item_specific_name_index(std::string_view listing_item_specifics_json,
                                                      std::string_view template_fields_json,
                                                      std::span<const std::string> names) {
  ItemSpecificAliasIndex index = build_item_specific_alias_index(template_fields_json, names);
  // In byte order, as the stored object lists them, so the same listing always
  // gives the same index.
  std::vector<std::string> listing_names;
  for (auto& [name, _] : records::parse_json_object_text_values(listing_item_specifics_json)) {
    listing_names.push_back(name);
  }
  std::ranges::sort(listing_names);
  for (const auto& name : listing_names) {
    if (item_specifics::normalize_item_specific_key(name).empty()) continue;
    // Overwriting makes the last name in byte order win: if "COLOR" and "Color" share a key,
    // "Color" sorts later and stays.
    for (auto& alias : item_specific_key_aliases(name)) index.insert_or_assign(std::move(alias), name);
  }
  return index;
}

std::string resolve_item_specific_field_path(std::string_view field_path, const ItemSpecificAliasIndex& index) {
  if (const auto name = item_specific_name(field_path)) {
    // When several aliases are indexed under different names, the earliest in the group decides.
    for (const auto& alias : item_specific_key_aliases(*name)) {
      auto found = index.find(alias);
      if (found != index.end()) return std::string(kItemSpecificsPrefix) + found->second;
    }
  }
  return std::string(field_path);
}

}  // namespace kerbonix::auto_fill::inputs
