#pragma once
// The description text and the item aspects (item specifics) of an item that
// eBay returned: a Browse item, a catalog product or an item snapshot. eBay
// spreads aspects over several members depending on the endpoint; these read
// all of them in one fixed order of precedence. Pure, and never fail.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace kerbonix::ebay::api {

// Aspect name (trimmed, compared exactly) to value text (trimmed, never empty).
using EbayItemAspectMap = std::unordered_map<std::string, std::string>;

// A number as the JSON writer prints it; a string trimmed, none when blank;
// anything else none.
std::optional<std::string> json_value_text(const Json& value);

// The first member, in ascending name order, whose name lower-cased equals
// `key` lower-cased (full Unicode lower-casing); null when none has it.
const Json* find_member_ignoring_key_case(const Json& object, std::string_view key);

// The value text of that member.
std::optional<std::string> find_text_ignoring_key_case(const Json& object, std::string_view key);

// The first of "shortDescription", "description", "itemDescription" that
// exists decides, whatever it holds; tags are dropped, entities are not
// decoded, and a blank result is none.
std::optional<std::string> ebay_item_description_text(const Json& item);

// Each element's text (a string; an object's "value", else "localizedValue",
// when a string) trimmed, blanks skipped, joined by ", "; none when empty.
std::optional<std::string> join_value_texts(const Json& elements);

// Puts the trimmed pair in, replacing a stored value; a missing value or a
// blank name or value leaves the map unchanged.
void insert_trimmed_entry(EbayItemAspectMap& aspects, std::string_view name, const std::optional<std::string>& value);

// The same, but never over a name the map already has.
void insert_entry_if_absent(EbayItemAspectMap& aspects, std::string_view name, const std::optional<std::string>& value);

// "localizedAspects", "itemSpecifics", "aspects" (a later entry of a name
// replacing an earlier one), then "product", which only fills names still
// missing.
EbayItemAspectMap extract_ebay_item_aspects(const Json& item);

}  // namespace kerbonix::ebay::api
