#pragma once
// Small pure helpers over texts and JSON values that many modules share:
// splitting at white space, comparison forms of names, reading JSON text columns into maps and
// lists, printing JSON values as plain text, and source scope keys. None of
// them fails: bad input gives the empty or absent result stated for each.
//
// White space here is Unicode White_Space as core/utf8_text.hpp reads it (its
// trim_unicode_whitespace trims); letters and digits are ASCII only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix::records {

// ---- white space ----

// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);
// Split at white space, drop empty pieces, join with one space.
std::string collapse_whitespace(std::string_view text);

// ---- JSON values as text ----

// Null or absent: ""; a boolean: "true"/"false"; a number: its number text; a
// text: trimmed; a list or object: compact JSON text with keys ascending.
std::string stringify_json_value(const Json& value);
std::string stringify_json_value(const std::optional<Json>& value);
// A display text of a scalar or a list of scalars (joined with ", "), cleaned:
// white space collapsed, cut to 300 characters plus "..."; absent when nothing
// is left, for null and for objects.
std::optional<std::string> json_scalar_to_text(const Json& value);
// A boolean's "true"/"false", a number's number text, a string trimmed; absent
// for a blank string, null, lists and objects. The text of one member of a JSON
// text column (parse_json_object_text_values) and of lenient member readers.
std::optional<std::string> json_scalar_to_string(const Json& value);

// ---- names ----

// The comparison form of a name: lower-case ASCII letters, digits and single
// spaces where anything else stood ("  Café-Noir!! 2 " gives "caf noir 2").
std::string normalize_match_text(std::string_view text);
// "item_specifics.Brand" or "meta.Brand" to "Brand" (one prefix at most, trimmed).
std::string strip_field_namespace_prefix(std::string_view field_path);
// The text with every character other than an ASCII letter or digit removed.
std::string compact_alphanumeric(std::string_view text);
// The compact form of the text after full Unicode lower-casing (a few non-ASCII
// letters, such as the Kelvin sign, lower-case to ASCII ones).
std::string lower_compact_alphanumeric(std::string_view text);

// Appends the text with every character that is not an ASCII letter or digit
// replaced by one space (no collapsing).
void push_alphanumeric_or_space(std::string_view text, std::string& out);

// ---- JSON text columns ----

// An object's members by key; anything else, or unreadable text, gives an empty map.
std::map<std::string, Json> parse_json_object_text(std::string_view text);
// The scalar members as texts (booleans, number text, trimmed texts), empty
// results and null/list/object members skipped.
std::unordered_map<std::string, std::string> parse_json_object_text_values(std::string_view text);
// The trimmed, non-empty "key" texts of the objects of a JSON list, in order.
std::vector<std::string> parse_field_keys_json(std::string_view text);

// ---- texts ----

// The trimmed value, or "" when it only repeats `other` (white space collapsed).
std::string text_unless_same_as(std::string_view value, std::optional<std::string_view> other);
// Trimmed; absent when absent or empty after trimming. Takes any text or
// optional text: the one rule for "a blank text counts as none".
std::optional<std::string> trim_optional_text(std::optional<std::string_view> text);
// Trimmed, an empty result kept: absent only when absent.
std::optional<std::string> trim_optional_string(const std::optional<std::string>& text);
// The same, then upper-cased.
std::optional<std::string> upper_trimmed_optional_string(const std::optional<std::string>& text);
// The trimmed text the first time it is seen; absent when empty or seen before.
std::optional<std::string> take_unique_trimmed_text(std::unordered_set<std::string>& seen, std::string_view text);
// Every text trimmed, empty ones dropped; order and repeats kept.
std::vector<std::string> collect_trimmed_non_empty_strings(std::vector<std::string> texts);
// "null", or the text as a JSON string.
std::string encode_optional_text_json(const std::optional<std::string>& text);
// Puts the trimmed pair into the field map, replacing the value of an equal
// name; nothing happens when the name or the value is blank.
void insert_trimmed_field_pair(std::map<std::string, std::string>& fields, std::string_view name,
                               std::string_view value);

// "<kind>:<id>" (kind trimmed and lower-cased, id trimmed) when both are non-empty.
std::optional<std::string> build_kind_id_key(std::string_view kind, std::string_view id);

// ---- tolerant reads of stored JSON ----
// Unreadable stored JSON counts as nothing stored: these give absent for it
// and drop the reader's message.

// The text as one JSON value; absent when absent or not valid JSON.
std::optional<Json> parse_optional_json_value(const std::optional<std::string>& text);
// The text as a JSON array's elements; absent when absent, unreadable or not an array.
std::optional<std::vector<Json>> parse_optional_json_list(const std::optional<std::string>& text);

// ---- JSON value helpers ----

// The value under `key`; when the key is absent, a JSON string holding `text`
// is inserted there first. A present value is never replaced, null included.
// The object keeps its keys in ascending order.
Json& insert_json_text_if_absent(Json& object, std::string_view key, std::string_view text);
// The same with the text "string".
Json& insert_json_string_literal_if_absent(Json& object, std::string_view key);
// A string's text, else "invalid type: {got}, expected a string".
Result<std::string> json_value_as_string(const Json& value);
// An object of strings as a text map.
Result<std::unordered_map<std::string, std::string>> decode_text_map(const Json& value);
// The same; null gives no map.
Result<std::optional<std::unordered_map<std::string, std::string>>> decode_optional_text_map(const Json& value);

}  // namespace kerbonix::records
