/*
 * Finds an item's identity values in two maps of names and texts, and tidies the barcodes and
 * catalog numbers among them. A fixed table of name groups drives pick_identity_specifics, which
 * asks first_identity_value for the first filled name in one map, then in the other. Further
 * functions turn JSON members into text or gather the filled ones by key, and the last removes
 * catalog numbers that repeat a barcode. Maps given to first_identity_value must already be keyed
 * by normalised name.
 */
#include "item_specifics/identity_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "item_specifics/normalization_rules.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::item_specifics {

namespace {

// product_names are looked up in the product details and specific_names in the item specifics,
// each in order of preference. The flag picks the map asked first; the other serves only when that
// one has no filled value.
struct IdentityGroup {
  const char* canonical;
  std::vector<std::string> product_names;
  std::vector<std::string> specific_names;
  bool product_details_first;
};

const std::vector<IdentityGroup>& identity_groups() {
  static const std::vector<IdentityGroup> kGroups = [] {
    auto same = [](const char* canonical, std::vector<std::string> names, bool details_first) {
      return IdentityGroup{canonical, names, names, details_first};
    };
    // "category" counts as a product type only in the product details, and a barcode is sought
    // under "upc_ean" first there but under "barcode" first in the item specifics.
    return std::vector<IdentityGroup>{
        same("brand", {"brand", "manufacturer", "make"}, true),
        same("model", {"model", "model_number", "part_number", "mpn"}, true),
        IdentityGroup{"product_type", {"product_type", "type", "category"}, {"product_type", "type"}, true},
        IdentityGroup{"upc_ean",
                      {"upc_ean", "upc", "ean", "gtin", "barcode", "isbn"},
                      {"barcode", "upc", "ean", "ean_13", "ean13", "upc_ean", "gtin", "isbn"},
                      false},
        same("artist", {"artist", "artist_name", "band", "performer", "author"}, false),
        same("album", {"album", "album_title", "release", "release_title", "title"}, false),
        same("format", {"format", "media_format", "record_format", "vinyl_format", "media"}, false),
        same("label", {"label", "record_label", "record_company"}, false),
        same("catalog_number", {"catalog_number", "catalog_no", "catalogue_number", "catalogue_no", "catalog", "catno"},
             false),
    };
  }();
  return kGroups;
}

// The name, unwrapped from a field path and normalised, is one of the listed keys.
bool names_rule_key(std::string_view name, const std::vector<std::string>& keys) {
  // Only the name is normalised, so a listed key must already be in underscore form to match:
  // "item_specifics.Catalog No" becomes "Catalog No", then "catalog_no".
  const std::string key = ascii_lower(normalize_item_specific_key(item_specific_key_from_field_path(name)));
  if (key.empty()) return false;
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return ascii_lower(k) == key; });
}

}  // namespace

std::optional<std::string> normalize_barcode_identifier(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  std::string digits;
  for (char c : trimmed) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Tested before the length rule, since nine digits would pass that and lose the X:
  // "0-8044-2957-x" gives "080442957X".
  if ((trimmed.back() == 'X' || trimmed.back() == 'x') && digits.size() == 9) return digits + "X";
  if (digits.size() >= 8) return digits;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> first_identity_value(const DetailMap& map,
                                                                        const std::vector<std::string>& names) {
  for (const auto& name : names) {
    auto it = map.find(normalize_item_specific_key(name));
    if (it == map.end()) continue;
    const std::string_view value = trim_unicode_whitespace(it->second);
    // A blank value doesn't end the search: with brand = " " and manufacturer = "Acme" the result
    // is ("manufacturer", "Acme").
    if (!value.empty()) return std::pair<std::string, std::string>{name, std::string(value)};
  }
  return std::nullopt;
}

DetailMap pick_identity_specifics(const DetailMap& product_details, const DetailMap& item_specifics) {
  // Lookups read the two inputs and never this copy, so a value settled for one group can't be
  // picked up by a later one.
  DetailMap out = product_details;
  for (const auto& group : identity_groups()) {
    std::optional<std::pair<std::string, std::string>> found;
    if (group.product_details_first) {
      found = first_identity_value(product_details, group.product_names);
      if (!found) found = first_identity_value(item_specifics, group.specific_names);
    } else {
      found = first_identity_value(item_specifics, group.specific_names);
      if (!found) found = first_identity_value(product_details, group.product_names);
    }
    if (!found) continue;
    std::string value = std::move(found->second);
    if (std::string_view(group.canonical) == "upc_ean") {
      // Text that yields no barcode, such as "Does not apply", is kept as found.
      if (auto barcode = normalize_barcode_identifier(value)) value = std::move(*barcode);
    }
    out[group.canonical] = std::move(value);
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> allowed_item_specific_entry(
    const std::optional<std::set<std::string>>& allowed_keys, std::string_view name, const Json& value) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty()) return std::nullopt;
  // An empty set refuses every name; only an absent one lets all through. The set must hold
  // normalised keys.
  if (allowed_keys && !allowed_keys->contains(normalize_item_specific_key(trimmed))) return std::nullopt;
  auto text = records::json_scalar_to_text(value);
  if (!text) return std::nullopt;
  return std::pair<std::string, std::string>{std::string(trimmed), std::move(*text)};
}

bool json_value_has_content(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return true;
    case Json::value_t::string: return !trim_unicode_whitespace(value.get_ref<const std::string&>()).empty();
    case Json::value_t::array:
    case Json::value_t::object:
      // Nesting is followed down: [null, {"a": " "}] has no content, while [0] has some.
      return std::any_of(value.begin(), value.end(), [](const Json& v) { return json_value_has_content(v); });
    default: return false;
  }
}

void collect_item_specific_values(FilledMembers& out, const std::optional<Json>& value) {
  if (!value || !value->is_object()) return;
  std::vector<std::string> names;
  for (const auto& [name, _] : value->items()) names.push_back(name);
  // Sorting makes the winner of a shared key independent of the object's own member order: "Color"
  // sorts before "color", so the latter's value stays.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    std::string key = normalize_item_specific_key(trimmed);
    const Json& member = value->at(name);
    // Skipped before the write, so a blank member can't replace a filled one, not even one left in
    // out by an earlier call.
    if (key.empty() || !json_value_has_content(member)) continue;
    out[std::move(key)] = {std::string(trimmed), member};
  }
}

std::vector<std::string> drop_catalog_numbers_matching_barcodes(std::vector<DetailMap*> maps) {
  const auto& rules = item_specific_normalization_rules();
  std::set<std::string> barcodes;
  // All barcodes are gathered before anything is removed, so a catalog number in one map is also
  // caught by a barcode in another.
  for (const DetailMap* map : maps) {
    for (const auto& [name, value] : *map) {
      if (!names_rule_key(name, rules.barcode_item_specific_keys)) continue;
      // Leading zeros and punctuation drop out here: "0012345678905" and "0 12345 67890 5" both
      // become "12345678905".
      std::string normalized = normalize_identifier_value(value);
      if (!normalized.empty()) barcodes.insert(std::move(normalized));
    }
  }
  std::vector<std::string> removed;
  if (barcodes.empty()) return removed;
  for (DetailMap* map : maps) {
    for (auto it = map->begin(); it != map->end();) {
      if (names_rule_key(it->first, rules.catalog_number_item_specific_keys) &&
          barcodes.contains(normalize_identifier_value(it->second))) {
        // The name is copied before erase destroys it; a name removed from two maps is listed
        // twice.
        removed.push_back(it->first);
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace kerbonix::item_specifics
