/*
 * Flattens the aspects in an eBay item's JSON into a map from name to text, and offers the text,
 * description and key lookups that such JSON needs. extract_ebay_item_aspects reads the item's own
 * lists first, where a later entry overwrites an earlier one, and then the product, which only
 * fills names still missing. Every insertion ends in insert_trimmed_entry, so no blank name or
 * value enters the map. Members that are absent or of an unexpected kind are skipped without an
 * error.
 */
#include "ebay/api/item_aspects.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::ebay::api {
namespace {

// The pointer refers into `object` and lasts only as long as that member does. A member holding
// JSON null still counts as present, which matters where callers choose between alternative keys.
const Json* aspect_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// `is_kind` is one of Json's own predicates, such as &Json::is_array. Null covers both an absent
// member and one of another kind, so callers need a single check.
const Json* aspect_member_of_kind(const Json& object, std::string_view key, bool (Json::*is_kind)() const noexcept) {
  const Json* member = aspect_member(object, key);
  return member && (member->*is_kind)() ? member : nullptr;
}

// Accepts strings only and leaves them untrimmed; json_value_text is the one that also turns
// numbers into text.
std::optional<std::string> aspect_string_member(const Json& object, std::string_view key) {
  const Json* member = aspect_member_of_kind(object, key, &Json::is_string);
  if (!member) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::string> joined_aspect_texts(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::nullopt;
  std::string out;
  for (const auto& text : texts) {
    // The separator depends on `out` having text, not on the index, so texts must not be empty;
    // both callers drop blank ones first.
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// The value texts of an array's elements, joined.
std::optional<std::string> join_element_value_texts(const Json& elements) {
  std::vector<std::string> texts;
  for (const auto& element : elements) {
    // Strings and numbers pass, anything else is dropped: ["Red", 5, null, " "] becomes "Red, 5".
    if (auto text = json_value_text(element)) texts.push_back(std::move(*text));
  }
  return joined_aspect_texts(texts);
}

// A name/value entry of "localizedAspects", "itemSpecifics" or an "aspects" array.
void read_aspect_entries(EbayItemAspectMap& aspects, const Json& entries) {
  for (const auto& entry : entries) {
    const auto name = aspect_string_member(entry, "name");
    std::optional<std::string> value;
    // A "value" member decides by being present: if it is null or an array the entry has no text,
    // and "values" is not consulted.
    if (const Json* single = aspect_member(entry, "value")) {
      value = json_value_text(*single);
    } else if (const Json* values = aspect_member_of_kind(entry, "values", &Json::is_array)) {
      value = join_value_texts(*values);
    }
    if (name) insert_trimmed_entry(aspects, *name, value);
  }
}

// Fills only names still missing, and never with a blank name.
void insert_new_aspect(EbayItemAspectMap& aspects, const std::optional<std::string>& name,
                       const std::optional<std::string>& value) {
  if (!name) return;
  const std::string_view trimmed = trim_unicode_whitespace(*name);
  // Names are stored trimmed, so the lookup must use the trimmed name too, or " Color " would pass
  // as new and overwrite "Color".
  if (trimmed.empty() || aspects.contains(std::string(trimmed))) return;
  insert_trimmed_entry(aspects, trimmed, value);
}

// Each step only fills gaps, so the order sets the precedence: aspect groups, then brand, MPN and
// GTIN, then the additional identities. A `product` that is not an object adds nothing, since each
// lookup returns null.
void read_product_aspects(EbayItemAspectMap& aspects, const Json& product) {
  if (const Json* groups = aspect_member_of_kind(product, "aspectGroups", &Json::is_array)) {
    for (const auto& group : *groups) {
      const Json* list = aspect_member_of_kind(group, "aspects", &Json::is_array);
      if (!list) continue;
      for (const auto& aspect : *list) {
        auto name = aspect_string_member(aspect, "localizedName");
        if (!name) name = aspect_string_member(aspect, "name");
        std::optional<std::string> value;
        // The first member of the right kind settles the value; an empty "localizedValues" array
        // gives none without trying "values".
        if (const Json* localized = aspect_member_of_kind(aspect, "localizedValues", &Json::is_array)) {
          value = join_value_texts(*localized);
        } else if (const Json* values = aspect_member_of_kind(aspect, "values", &Json::is_array)) {
          value = join_element_value_texts(*values);
        } else if (const Json* single = aspect_member(aspect, "value")) {
          value = json_value_text(*single);
        }
        insert_new_aspect(aspects, name, value);
      }
    }
  }
  if (auto brand = aspect_string_member(product, "brand")) insert_entry_if_absent(aspects, "Brand", brand);
  if (const Json* mpns = aspect_member_of_kind(product, "mpns", &Json::is_array)) {
    insert_entry_if_absent(aspects, "MPN", join_element_value_texts(*mpns));
  }
  if (const Json* gtins = aspect_member_of_kind(product, "gtins", &Json::is_array)) {
    insert_entry_if_absent(aspects, "GTIN", join_element_value_texts(*gtins));
  }
  if (const Json* identities = aspect_member_of_kind(product, "additionalProductIdentities", &Json::is_array)) {
    for (const auto& entry : *identities) {
      const Json* list = aspect_member_of_kind(entry, "productIdentity", &Json::is_array);
      if (!list) continue;
      for (const auto& identity : *list) {
        // The identifier type itself becomes the aspect name, so a type "GTIN" adds nothing when
        // the "gtins" list already supplied one.
        insert_new_aspect(aspects, aspect_string_member(identity, "identifierType"),
                          aspect_string_member(identity, "identifierValue"));
      }
    }
  }
}

// Everything from "<" to the next ">" goes, brackets included, and so does a
// stray ">".
std::string strip_description_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  // Working byte by byte is sound for UTF-8, because no byte of a multi-byte character equals "<"
  // or ">". For example, "<b>Oak</b> table" becomes "Oak table".
  for (char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Numbers become their JSON text and strings are trimmed; booleans, null, arrays, objects and
// blank strings give none. A returned text is therefore never empty, which the joining functions
// rely on.
std::optional<std::string> json_value_text(const Json& value) {
  if (value.is_number()) {
    std::string text;
    append_json_scalar(text, value);
    return text;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const Json* find_member_ignoring_key_case(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // The JSON keeps members as written; the rule walks them by name.
  std::vector<const std::string*> names;
  names.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(&it.key());
  // Byte order makes the choice repeatable when several names differ only in case: with both
  // "Brand" and "brand" present, "Brand" sorts first and is returned, even for the key "brand".
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  const std::string wanted = unicode_lowercase(key);
  for (const std::string* name : names) {
    if (unicode_lowercase(*name) == wanted) return &object.at(*name);
  }
  return nullptr;
}

std::optional<std::string> find_text_ignoring_key_case(const Json& object, std::string_view key) {
  const Json* member = find_member_ignoring_key_case(object, key);
  if (!member) return std::nullopt;
  return json_value_text(*member);
}

std::optional<std::string> ebay_item_description_text(const Json& item) {
  const Json* member = nullptr;
  for (std::string_view key : {"shortDescription", "description", "itemDescription"}) {
    // The search stops at the first key present, whatever its value holds, so the order of the
    // keys is their precedence.
    if ((member = aspect_member(item, key))) break;
  }
  if (!member) return std::nullopt;
  std::optional<std::string> text;
  if (member->is_string()) {
    text = member->get<std::string>();
  } else if (member->is_array()) {
    text = join_element_value_texts(*member);
  } else {
    text = json_value_text(*member);
  }
  if (!text) return std::nullopt;
  const std::string plain = strip_description_markup(*text);
  // Trimming has to follow the stripping: "<p> </p>" is not blank until its tags are gone, and
  // then counts as no description.
  const std::string_view trimmed = trim_unicode_whitespace(plain);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Takes strings and objects with a text in "value" or "localizedValue", but not numbers, unlike
// join_element_value_texts: ["Red", {"value": "Blue"}, 5] becomes "Red, Blue".
std::optional<std::string> join_value_texts(const Json& elements) {
  std::vector<std::string> texts;
  for (const auto& element : elements) {
    std::optional<std::string> text;
    if (element.is_string()) {
      text = element.get<std::string>();
    } else if (element.is_object()) {
      text = aspect_string_member(element, "value");
      if (!text) text = aspect_string_member(element, "localizedValue");
    }
    if (!text) continue;
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  return joined_aspect_texts(texts);
}

// Overwrites an existing entry, so among repeated names the last usable value wins. A missing or
// blank value returns early and leaves the earlier entry as it was.
void insert_trimmed_entry(EbayItemAspectMap& aspects, std::string_view name, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string_view trimmed_name = trim_unicode_whitespace(name);
  const std::string_view trimmed_value = trim_unicode_whitespace(*value);
  if (trimmed_name.empty() || trimmed_value.empty()) return;
  aspects.insert_or_assign(std::string(trimmed_name), std::string(trimmed_value));
}

void insert_entry_if_absent(EbayItemAspectMap& aspects, std::string_view name,
                            const std::optional<std::string>& value) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty() || aspects.contains(std::string(trimmed))) return;
  insert_trimmed_entry(aspects, trimmed, value);
}

EbayItemAspectMap extract_ebay_item_aspects(const Json& item) {
  EbayItemAspectMap aspects;
  for (std::string_view key : {"localizedAspects", "itemSpecifics", "aspects"}) {
    // With "Color" as "Red" in "localizedAspects" and "Blue" in "itemSpecifics", "Blue" stays,
    // because read_aspect_entries overwrites.
    if (const Json* entries = aspect_member_of_kind(item, key, &Json::is_array)) read_aspect_entries(aspects, *entries);
  }
  if (const Json* named = aspect_member_of_kind(item, "aspects", &Json::is_object)) {
    // Members by ascending name, whatever order the JSON keeps.
    std::vector<std::string> names;
    for (auto it = named->begin(); it != named->end(); ++it) names.push_back(it.key());
    // Order matters when names become equal after trimming: " Color" sorts before "Color", so the
    // value of "Color" is written last and stays.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const Json& value = named->at(name);
      insert_trimmed_entry(aspects, name, value.is_array() ? join_element_value_texts(value) : json_value_text(value));
    }
  }
  // The product has to come last: it fills only missing names, and read earlier its values would
  // be overwritten by the item's lists.
  if (const Json* product = aspect_member(item, "product")) read_product_aspects(aspects, *product);
  return aspects;
}

}  // namespace kerbonix::ebay::api
