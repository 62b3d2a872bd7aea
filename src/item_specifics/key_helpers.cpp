#include "item_specifics/key_helpers.hpp"

#include <algorithm>

#include "core/utf8_text.hpp"
#include "item_specifics/normalization_rules.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::item_specifics {

namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
constexpr std::string_view kProductDetailsPrefix = "product_details.";
constexpr std::string_view kItemSpecificsKeyPrefix = "item_specifics_";
constexpr std::string_view kProductDetailsKeyPrefix = "product_details_";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string normalize_item_specific_key(std::string_view name) {
  std::string out;
  bool after_separator = false;
  // Bytes of a multi-byte character are all non-ASCII, so each such character
  // collapses into the same separator run as its neighbours.
  for (char c : trim_unicode_whitespace(name)) {
    if (is_ascii_letter(c) || is_ascii_digit(c)) {
      out += ascii_lower(c);
      after_separator = false;
    } else if (!out.empty() && !after_separator) {
      out += '_';
      after_separator = true;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::string normalize_identifier_value(std::string_view value) {
  std::string out;
  bool all_digits = true;
  for (char c : value) {
    if (is_ascii_digit(c)) {
      out += c;
    } else if (is_ascii_letter(c)) {
      out += ascii_upper(c);
      all_digits = false;
    }
  }
  if (out.empty() || !all_digits) return out;
  const std::size_t first_non_zero = out.find_first_not_of('0');
  if (first_non_zero == std::string::npos) return "0";
  return out.substr(first_non_zero);
}

bool is_barcode_item_specific_key(std::string_view name) {
  const std::string key = normalize_item_specific_key(name);
  if (key.empty()) return false;
  const auto& keys = item_specific_normalization_rules().barcode_item_specific_keys;
  return std::ranges::find(keys, key) != keys.end();
}

std::string item_specific_key_from_field_path(std::string_view field_path) {
  const std::string_view trimmed = trim_unicode_whitespace(field_path);
  if (trimmed.starts_with(kItemSpecificsPrefix)) {
    return std::string(trim_unicode_whitespace(trimmed.substr(kItemSpecificsPrefix.size())));
  }
  if (trimmed.starts_with(kProductDetailsPrefix)) {
    return std::string(trim_unicode_whitespace(trimmed.substr(kProductDetailsPrefix.size())));
  }
  const std::string key = normalize_item_specific_key(trimmed);
  if (key.starts_with(kItemSpecificsKeyPrefix)) return key.substr(kItemSpecificsKeyPrefix.size());
  if (key.starts_with(kProductDetailsKeyPrefix)) return key.substr(kProductDetailsKeyPrefix.size());
  return std::string(trimmed);
}

bool is_catalog_number_item_specific_key(std::string_view field_path) {
  const std::string key = normalize_item_specific_key(item_specific_key_from_field_path(field_path));
  return std::ranges::any_of(item_specific_normalization_rules().catalog_number_item_specific_keys,
                             [&](const std::string& entry) { return equals_ignoring_ascii_case(key, entry); });
}

void push_unique_normalized_name(std::vector<std::string>& names, std::string_view name) {
  const std::string key = normalize_item_specific_key(name);
  if (key.empty()) return;
  for (const auto& existing : names) {
    if (normalize_item_specific_key(existing) == key) return;
  }
  names.emplace_back(trim_unicode_whitespace(name));
}

JsonKeyCursor::JsonKeyCursor(const Json& object) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : records::detail::member_list(object)) keys_.push_back(key);
  std::sort(keys_.begin(), keys_.end());
}

std::optional<std::string> find_name_matching_normalized(JsonKeyCursor& cursor, std::string_view normalized_key) {
  while (cursor.next_ < cursor.keys_.size()) {
    const std::string& key = cursor.keys_[cursor.next_++];
    if (normalize_item_specific_key(key) == normalized_key) return key;
  }
  return std::nullopt;
}

}  // namespace kerbonix::item_specifics
