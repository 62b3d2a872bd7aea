/*
 * Cleans and compares texts, and turns JSON values into plain text and back. Trimming gives views
 * into the input, so results that must outlive it are copied into strings. The tolerant readers of
 * stored JSON go through parse_json_text and turn its failure into an empty or absent result,
 * while the decoders near the end pass their error on. The insert helpers edit an object's member
 * list directly and therefore have to keep its keys ascending themselves. What is remembered
 * between calls belongs to the caller, such as the set of texts already seen.
 */
#include "records/text_helpers.hpp"

#include <algorithm>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::records {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Prompt-value cleaning: white space collapsed; at most 300 characters, then "...".
std::optional<std::string> clean_display_text(std::string_view text) {
  constexpr std::size_t kMaxChars = 300;
  std::string collapsed = collapse_whitespace(text);
  if (collapsed.empty()) return std::nullopt;
  std::string clipped = truncate_code_points(collapsed, kMaxChars);
  // A smaller size means something was cut, so only then are the dots added. They come on top of
  // the limit, so a long text ends up with 303 characters.
  if (clipped.size() < collapsed.size()) clipped += "...";
  return clipped;
}

std::string number_text(const Json& value) { return json_text(value); }

}  // namespace

// ---- white space ----

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  // The pieces are views into `text` and are valid only as long as its storage is.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto c = next_code_point(text, i);
    // Bytes that do not decode are not white space, so they stay inside the current piece.
    if (!c || !is_unicode_white_space(*c)) continue;
    // `at` is where the white space begins and `start` where the piece began. In "a  b" the first
    // space is at 1 and yields "a"; the second is at 2 with `start` also 2, so no empty piece is
    // added.
    if (at > start) pieces.push_back(text.substr(start, at - start));
    start = i;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_unicode_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// ---- JSON values as text ----

std::string stringify_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::string: return std::string(trim_unicode_whitespace(value.get_ref<const Json::string_t&>()));
    case Json::value_t::array:
    case Json::value_t::object: return json_text(normalized_json(value));
    default: return number_text(value);
  }
}

std::string stringify_json_value(const std::optional<Json>& value) {
  return value ? stringify_json_value(*value) : std::string();
}

std::optional<std::string> json_scalar_to_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return number_text(value);
    case Json::value_t::string: return clean_display_text(value.get_ref<const Json::string_t&>());
    // Elements with no text are skipped, and a nested list goes through this same function, so it
    // is cleaned and cut before being joined. [1, null, ["a", "b"]] gives "1, a, b". The joined
    // text is then cut once more as a whole.
    case Json::value_t::array: {
      std::string joined;
      bool any = false;
      for (const auto& element : value) {
        auto text = json_scalar_to_text(element);
        if (!text) continue;
        if (any) joined += ", ";
        joined += *text;
        any = true;
      }
      if (!any) return std::nullopt;
      return clean_display_text(joined);
    }
    default: return std::nullopt;
  }
}

// Unlike json_scalar_to_text, this keeps inner white space and the full length, and gives nothing
// for a list.
std::optional<std::string> json_scalar_to_string(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return number_text(value);
    case Json::value_t::string: {
      const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const Json::string_t&>());
      if (trimmed.empty()) return std::nullopt;
      return std::string(trimmed);
    }
    default: return std::nullopt;
  }
}

// ---- names ----

std::string normalize_match_text(std::string_view text) {
  std::string out;
  bool in_separator = false;
  for (char c : trim_unicode_whitespace(text)) {
    if (is_ascii_alnum(c)) {
      // The space is written only once a letter or digit follows, so a run of separators gives one
      // space and none is left at either end. In "Café-Noir" the two bytes of "é" and the hyphen
      // together become the single space of "caf noir".
      if (in_separator && !out.empty()) out += ' ';
      in_separator = false;
      out += ascii_lower(c);
    } else {
      in_separator = true;  // any other character, a byte of a non-ASCII one included
    }
  }
  return out;
}

std::string strip_field_namespace_prefix(std::string_view field_path) {
  std::string_view path = trim_unicode_whitespace(field_path);
  if (path.starts_with("item_specifics.")) {
    // 15 is the length of "item_specifics.", as 5 is of "meta.", so a changed prefix needs its
    // number changed too. Only one branch runs: "meta.item_specifics.Brand" gives
    // "item_specifics.Brand".
    path = trim_unicode_whitespace(path.substr(15));
  } else if (path.starts_with("meta.")) {
    path = trim_unicode_whitespace(path.substr(5));
  }
  return std::string(path);
}

std::string compact_alphanumeric(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Bytes of a non-ASCII character fall outside these ranges, so such a character vanishes
    // whole: "É-12b" gives "12b".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

// Lower-casing has to come first, since compacting would already have dropped a non-ASCII letter
// that lower-cases to an ASCII one.
std::string lower_compact_alphanumeric(std::string_view text) { return compact_alphanumeric(unicode_lowercase(text)); }

void push_alphanumeric_or_space(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    next_code_point(text, i);
    // A character of several bytes gives one space, not one for each byte: "é1" appends " 1".
    out += (i - at == 1 && is_ascii_alnum(text[at])) ? text[at] : ' ';
  }
}

// ---- JSON text columns ----

std::map<std::string, Json> parse_json_object_text(std::string_view text) {
  std::map<std::string, Json> out;
  auto value = parse_json_text(text);
  if (!value || !value->is_object()) return out;
  // The values are moved out of the parsed document, which is local and not used again.
  for (auto& [key, member] : detail::member_list(*value)) out.emplace(key, std::move(member));
  return out;
}

std::unordered_map<std::string, std::string> parse_json_object_text_values(std::string_view text) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& [key, value] : parse_json_object_text(text)) {
    if (auto item = json_scalar_to_string(value)) out.emplace(key, std::move(*item));
  }
  return out;
}

std::vector<std::string> parse_field_keys_json(std::string_view text) {
  std::vector<std::string> keys;
  auto value = parse_json_text(text);
  if (!value || !value->is_array()) return keys;
  for (const auto& element : *value) {
    // An element of the wrong shape is passed over without losing the rest of the list. Repeated
    // keys stay.
    if (!element.is_object()) continue;
    auto it = element.find("key");
    if (it == element.end() || !it->is_string()) continue;
    std::string_view key = trim_unicode_whitespace(it->get_ref<const Json::string_t&>());
    if (!key.empty()) keys.emplace_back(key);
  }
  return keys;
}

// ---- texts ----

std::string text_unless_same_as(std::string_view value, std::optional<std::string_view> other) {
  const std::string_view trimmed = trim_unicode_whitespace(value);
  // White space is collapsed for the comparison only, and case counts. Against "New  York", the
  // value "New York" gives "", while "new  york" is returned with its two spaces.
  if (other && !trimmed.empty() && collapse_whitespace(trimmed) == collapse_whitespace(*other)) return {};
  return std::string(trimmed);
}

std::optional<std::string> upper_trimmed_optional_string(const std::optional<std::string>& text) {
  // A blank text gives absent here, because the trimming is that of trim_optional_text and not of
  // trim_optional_string.
  auto trimmed = trim_optional_text(text);
  if (!trimmed) return std::nullopt;
  return unicode_uppercase(*trimmed);
}

void insert_trimmed_field_pair(std::map<std::string, std::string>& fields, std::string_view name,
                               std::string_view value) {
  const std::string_view trimmed_name = trim_unicode_whitespace(name);
  const std::string_view trimmed_value = trim_unicode_whitespace(value);
  // A blank value leaves an earlier value under the same name in place; it does not erase it.
  if (trimmed_name.empty() || trimmed_value.empty()) return;
  fields.insert_or_assign(std::string(trimmed_name), std::string(trimmed_value));
}

std::optional<std::string> trim_optional_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> trim_optional_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(trim_unicode_whitespace(*text));
}

std::optional<Json> parse_optional_json_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json_text(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::vector<Json>> parse_optional_json_list(const std::optional<std::string>& text) {
  auto parsed = parse_optional_json_value(text);
  // An empty array gives a present, empty list, so callers can tell it from absent.
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<Json> out;
  out.reserve(parsed->size());
  for (Json& element : *parsed) out.push_back(std::move(element));
  return out;
}

std::optional<std::string> take_unique_trimmed_text(std::unordered_set<std::string>& seen, std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // The insertion is also the test for a repeat: after " a " has been taken, "a" finds its trimmed
  // form in the set and gives absent. Case is not folded.
  auto [it, inserted] = seen.emplace(trimmed);
  if (!inserted) return std::nullopt;
  return *it;
}

std::vector<std::string> collect_trimmed_non_empty_strings(std::vector<std::string> texts) {
  for (auto& text : texts) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    // `trimmed` points into `text`, so a separate string is built before the assignment. Equal
    // sizes mean nothing was trimmed, and the copy is spared.
    if (trimmed.size() != text.size()) text = std::string(trimmed);
  }
  // This must follow the trimming, which is what turns blank texts into empty ones.
  std::erase_if(texts, [](const std::string& t) { return t.empty(); });
  return texts;
}

std::string encode_optional_text_json(const std::optional<std::string>& text) {
  // A text that reads "null" comes out in quotes, so it stays distinct from an absent one.
  return text ? json_string_text(*text) : std::string("null");
}

// ---- JSON value helpers ----

namespace {

// Returns a reference into `object`, which a later insertion may invalidate. A null value becomes
// an object first; any other non-object is a caller's error and fatal.
Json& insert_if_absent(Json& object, std::string_view key, std::string_view text) {
  if (object.is_null()) object = Json::object();
  if (!object.is_object()) fatal("records: a member was inserted into a JSON value that is not an object");
  auto& members = detail::member_list(object);
  for (auto& [k, v] : members) {
    if (k == key) return v;
  }
  // With the keys already ascending, only one greater than the last may simply stay at the end.
  // Given "a" and "c", adding "d" needs no sorting, but adding "b" does.
  const bool in_order = members.empty() || members.back().first < key;
  members.emplace_back(std::string(key), Json(std::string(text)));
  if (!in_order) {
    // Keep the object's keys ascending, as every JSON value object holds them.
    std::vector<std::pair<std::string, Json>> sorted;
    sorted.reserve(members.size());
    for (auto& [k, v] : members) sorted.emplace_back(k, std::move(v));
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    members.clear();
    for (auto& [k, v] : sorted) members.emplace_back(std::move(k), std::move(v));
  }
  // The sort may have moved the new member away from the end, so it is looked up again by key. The
  // scan at the top ruled out a second member with this key.
  for (auto& [k, v] : members) {
    if (k == key) return v;
  }
  fatal("records: an inserted member went missing");
}

}  // namespace

Json& insert_json_text_if_absent(Json& object, std::string_view key, std::string_view text) {
  return insert_if_absent(object, key, text);
}

Json& insert_json_string_literal_if_absent(Json& object, std::string_view key) {
  return insert_if_absent(object, key, "string");
}

// This and the two decoders below hand the decode error to the caller, unlike the tolerant readers
// of stored JSON above.
Result<std::string> json_value_as_string(const Json& value) { return decode<std::string>(value); }

Result<std::unordered_map<std::string, std::string>> decode_text_map(const Json& value) {
  return decode<std::unordered_map<std::string, std::string>>(value);
}

Result<std::optional<std::unordered_map<std::string, std::string>>> decode_optional_text_map(const Json& value) {
  return decode<std::optional<std::unordered_map<std::string, std::string>>>(value);
}

std::optional<std::string> build_kind_id_key(std::string_view kind, std::string_view id) {
  // The qualified name is needed because the single-character ascii_lower above hides the one for
  // texts. Only the kind is folded, as ids keep their case: " Shop " and " A1 " give "shop:A1".
  const std::string kind_key = ::kerbonix::ascii_lower(trim_unicode_whitespace(kind));
  const std::string id_key(trim_unicode_whitespace(id));
  if (kind_key.empty() || id_key.empty()) return std::nullopt;
  return kind_key + ":" + id_key;
}

}  // namespace kerbonix::records
