#pragma once
// How Auto Fill names the fields it fills and compares their values: one path
// per field whatever the spelling of an item-specific name, the values a user
// cleared, and the name under which a listing, its template or its category
// writes an item specific. Pure functions over text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kerbonix::auto_fill::inputs {

// Normalised field path -> the value the user cleared there.
using AutoFillUserBlocks = std::unordered_map<std::string, std::string>;
// Item-specific key alias -> the name as its owner writes it ("Record Label").
using ItemSpecificAliasIndex = std::unordered_map<std::string, std::string>;

// "title" and "description" (any ASCII case, trimmed) as themselves;
// "item_specifics.<name>" (prefix exactly so) with the name's canonical key;
// empty for everything else, which Auto Fill does not fill by name.
std::string normalize_auto_fill_field_path(std::string_view field_path);

// The keys a name may go by: its whole alias group in the group's order, or
// just its normalised key.
std::vector<std::string> item_specific_key_aliases(std::string_view name);

// An item specific none of whose aliases is a known key (no known keys: every
// item specific is custom); false for anything that is not an item-specific path.
bool is_custom_item_specific_path(std::string_view field_path, const std::unordered_set<std::string>& known_keys);

// The path is blocked by the user; with `other` given, only while the two
// values differ in compact form (two values that both compact to nothing differ).
bool is_user_cleared_path(const AutoFillUserBlocks& blocks, std::string_view field_path, std::string_view value,
                          std::optional<std::string_view> other);

// Maps every alias of the name not yet indexed to the name as given.
void register_item_specific_aliases(ItemSpecificAliasIndex& index, std::string_view name);

// The template's field keys, then the given names; earlier registrations win.
ItemSpecificAliasIndex build_item_specific_alias_index(std::string_view template_fields_json,
                                                       std::span<const std::string> names);

// As above, then the listing's own item-specific names take over every alias
// of theirs: the listing's spelling wins.
ItemSpecificAliasIndex build_item_specific_name_index(std::string_view listing_item_specifics_json,
                                                      std::string_view template_fields_json,
                                                      std::span<const std::string> names);

// "item_specifics." followed by the indexed name of the first alias found;
// the path unchanged (untrimmed) otherwise.
std::string resolve_item_specific_field_path(std::string_view field_path, const ItemSpecificAliasIndex& index);

}  // namespace kerbonix::auto_fill::inputs
