/*
 * Reduces item-specific names, field paths and identifier values to comparable forms and answers
 * questions about them from the normalisation rules. The canonical key, the alias match and the
 * key-set test start from normalize_item_specific_key and then consult an index of alias groups,
 * built once from the rules. Field-path helpers strip or require an "item_specifics." prefix, some
 * ignoring case and some not. Others walk a JSON object's keys or sort names. A name without ASCII
 * letters or digits has an empty key, which the alias and set tests treat as no match.
 */
#include "item_specifics/key_helpers.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/normalization_rules.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::item_specifics {

namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
constexpr std::string_view kProductDetailsPrefix = "product_details.";
// What the dotted prefixes become in a normalised path: "Item Specifics: Brand" gives
// "item_specifics_brand".
constexpr std::string_view kItemSpecificsKeyPrefix = "item_specifics_";
constexpr std::string_view kProductDetailsKeyPrefix = "product_details_";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// group_of_key holds positions in groups rather than pointers, which would go stale as the vector
// grows.
struct ItemSpecificAliasIndex {
  std::vector<std::vector<std::string>> groups;
  std::unordered_map<std::string, std::size_t> group_of_key;
};

// Members are normalised again so a hand-edited document can't slip an
// unnormalised key past the lookups; a key in two groups stays with the first.
ItemSpecificAliasIndex build_item_specific_alias_index() {
  ItemSpecificAliasIndex index;
  for (const auto& members : item_specific_normalization_rules().item_specific_key_alias_groups) {
    std::vector<std::string> group;
    for (const auto& member : members) {
      std::string key = normalize_item_specific_key(member);
      if (key.empty() || std::ranges::find(group, key) != group.end()) continue;
      group.push_back(std::move(key));
    }
    // No empty group is stored, so canonical_item_specific_key can take front() unchecked; the
    // first usable member is the group's canonical key.
    if (group.empty()) continue;
    const std::size_t position = index.groups.size();
    for (const auto& key : group) index.group_of_key.try_emplace(key, position);
    index.groups.push_back(std::move(group));
  }
  return index;
}

// Built at the first call and then kept, so the pointers item_specific_alias_group hands out stay
// valid until the program ends.
const ItemSpecificAliasIndex& item_specific_alias_index() {
  static const ItemSpecificAliasIndex index = build_item_specific_alias_index();
  return index;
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
      // The first byte of a run writes the "_" and the rest are skipped. A run at the end, as in
      // "Catalog (No.)", leaves a "_" that is removed after the loop.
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
  // Text with a letter keeps its leading zeros ("00-a1" gives "00A1"). Pure digits lose them, so a
  // 12-digit UPC equals the same code padded to 13 digits; all zeros stay as "0" and aren't
  // mistaken for an empty value.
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
  // The dotted form is matched exactly and keeps the spelling of the rest: "item_specifics.Record
  // Label" gives "Record Label". Anything else is tried in normalised form, where
  // "Item_Specifics.Record Label" gives "record_label".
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

const std::vector<std::string>* item_specific_alias_group(std::string_view normalized_key) {
  const auto& index = item_specific_alias_index();
  const auto found = index.group_of_key.find(std::string(normalized_key));
  if (found == index.group_of_key.end()) return nullptr;
  return &index.groups[found->second];
}

std::string canonical_item_specific_key(std::string_view name) {
  std::string key = normalize_item_specific_key(name);
  if (key.empty()) return key;
  if (const auto* group = item_specific_alias_group(key)) return group->front();
  return key;
}

bool item_specific_keys_match(std::string_view first, std::string_view second) {
  const std::string a = normalize_item_specific_key(first);
  const std::string b = normalize_item_specific_key(second);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const auto* group = item_specific_alias_group(a);
  // Only the first name's group is searched. A key listed in two groups is indexed under the
  // earlier one, so for such a key the order of the arguments can matter.
  return group != nullptr && std::ranges::find(*group, b) != group->end();
}

bool item_specific_key_set_contains(const std::set<std::string>& keys, std::string_view name) {
  const std::string key = canonical_item_specific_key(name);
  if (key.empty()) return false;
  // Sets of canonical keys, the usual kind, answer by lookup.
  if (keys.contains(key)) return true;
  // The slower path canonicalises members one by one, for sets that hold other spellings such as
  // "Record Label".
  return std::ranges::any_of(keys, [&](const std::string& member) { return canonical_item_specific_key(member) == key; });
}

std::map<std::string, NamedItemSpecificValue> item_specifics_by_canonical_key(
    const std::map<std::string, std::string>& values) {
  std::map<std::string, NamedItemSpecificValue> out;
  for (const auto& [name, value] : values) {  // std::map walks names in byte order
    std::string key = canonical_item_specific_key(name);
    // A name such as "色" has no key, so its own text serves and the value isn't lost.
    if (key.empty()) key = std::string(trim_unicode_whitespace(name));
    if (key.empty()) continue;
    auto [slot, inserted] = out.try_emplace(std::move(key), NamedItemSpecificValue{name, value});
    // Only a zero-length value gives way to a later one; a value of spaces keeps its slot.
    if (!inserted && slot->second.value.empty() && !value.empty()) slot->second = NamedItemSpecificValue{name, value};
  }
  return out;
}

std::vector<std::string> item_specific_candidate_keys(std::string_view name) {
  std::vector<std::string> keys;
  std::string normalized = normalize_item_specific_key(name);
  if (normalized.empty()) return keys;
  std::string canonical = canonical_item_specific_key(name);
  keys.push_back(std::move(normalized));
  if (!canonical.empty() && canonical != keys.front()) keys.push_back(std::move(canonical));
  return keys;
}

bool is_identifier_item_specific_path(std::string_view field_path) {
  // Lower-casing comes before the prefix test, so "Item_Specifics. UPC " passes it and leaves
  // "upc" to compare; seller_listing_fill_allowed takes the prefix only as written.
  const std::string path = unicode_lowercase(trim_unicode_whitespace(field_path));
  if (path.size() < kItemSpecificsPrefix.size() || !path.starts_with(kItemSpecificsPrefix)) return false;
  const std::string_view after_prefix = std::string_view(path).substr(kItemSpecificsPrefix.size());
  const std::string rest = unicode_lowercase(trim_unicode_whitespace(after_prefix));
  const auto& keys = item_specific_normalization_rules().backend.resolver_identifier_keys;
  return std::ranges::any_of(keys, [&](const std::string& key) { return equals_ignoring_ascii_case(rest, key); });
}

bool seller_listing_fill_allowed(std::string_view source_family, std::string_view field_path) {
  const SellerListingFillExclusions& exclusions = item_specific_normalization_rules().seller_listing_fill_exclusions;
  const std::string_view family = trim_unicode_whitespace(source_family);
  const bool excluded_family = std::ranges::any_of(exclusions.source_families, [&](const std::string& entry) {
    return equals_ignoring_ascii_case(trim_unicode_whitespace(entry), family);
  });
  // Filling is allowed unless the rules exclude it: a family outside the list ends the matter, and
  // a listed one is refused only for an excluded path or key.
  if (!excluded_family) return true;
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (std::ranges::any_of(exclusions.field_paths, [&](const std::string& entry) {
        return equals_ignoring_ascii_case(trim_unicode_whitespace(entry), path);
      })) {
    return false;
  }
  if (!path.starts_with(kItemSpecificsPrefix)) return true;
  const std::string key = normalize_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
  // Without this, an excluded entry with no letters or digits would also normalise to the empty
  // key and match.
  if (key.empty()) return true;
  return std::ranges::none_of(exclusions.item_specific_keys,
                              [&](const std::string& entry) { return normalize_item_specific_key(entry) == key; });
}

void push_unique_normalized_name(std::vector<std::string>& names, std::string_view name) {
  const std::string key = normalize_item_specific_key(name);
  if (key.empty()) return;
  // Keys are compared without aliases, so "Label" and "Record Label" can both be listed, while
  // "record-label" after "Record Label" is dropped.
  for (const auto& existing : names) {
    if (normalize_item_specific_key(existing) == key) return;
  }
  names.emplace_back(trim_unicode_whitespace(name));
}

JsonKeyCursor::JsonKeyCursor(const Json& object) {
  // Anything but an object leaves the cursor empty, so a search finds nothing. The keys are
  // copied, so the cursor doesn't depend on the object afterwards.
  if (!object.is_object()) return;
  for (const auto& [key, value] : records::detail::member_list(object)) keys_.push_back(key);
  std::sort(keys_.begin(), keys_.end());
}

std::optional<std::string> find_name_matching_normalized(JsonKeyCursor& cursor, std::string_view normalized_key) {
  while (cursor.next_ < cursor.keys_.size()) {
    // The position moves on before the test, so a repeated call resumes after the last match. Keys
    // passed over aren't seen again: looking for another key from the start takes a new cursor.
    const std::string& key = cursor.keys_[cursor.next_++];
    if (normalize_item_specific_key(key) == normalized_key) return key;
  }
  return std::nullopt;
}

bool item_specific_name_before(std::string_view a, std::string_view b) {
  return unicode_lowercase(a) < unicode_lowercase(b);
}

void sort_names_case_insensitive(std::vector<std::string>& names) {
  // Each name is lower-cased once, not at every comparison.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) {
    std::string lower = unicode_lowercase(name);
    keyed.emplace_back(std::move(lower), std::move(name));
  }
  // Only the lower-cased text is compared; names equal in it, such as "Brand" and "BRAND", keep
  // their given order.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, std::string>::first);
  for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace kerbonix::item_specifics
