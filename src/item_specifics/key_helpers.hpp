#pragma once
// Item-specific names and identifier values in comparable forms. Names arrive
// as "Record Label", "label", "EAN-13" or as field paths such as
// "item_specifics.Brand"; these helpers key them alike and recognise barcode
// and catalog-number fields. Pure and safe from any thread; none fails.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::item_specifics {

// The snake-case key of a name: ASCII letters lower-cased, digits kept, every
// run of other characters (non-ASCII letters too) one "_", none at either end
// ("Record Label" gives "record_label"); empty without ASCII letters or digits.
std::string normalize_item_specific_key(std::string_view name);

// Only the ASCII letters and digits, upper-cased; an all-digit result loses its
// leading zeros ("0 12 3" gives "123", "000" gives "0"); empty when nothing is
// left.
std::string normalize_identifier_value(std::string_view value);

// The normalised name is one of the barcode keys (upc, ean, gtin, isbn, …).
// A field path is not unwrapped: "item_specifics.UPC" gives false.
bool is_barcode_item_specific_key(std::string_view name);

// The item-specific part of a field path: the rest after "item_specifics." or
// "product_details." (trimmed), or after "item_specifics_"/"product_details_"
// in the normalised path; otherwise the trimmed path itself.
std::string item_specific_key_from_field_path(std::string_view field_path);

// The item-specific part of a field path or name, normalised, is one of the
// catalog-number keys ("Catalog Number", "Cat. No.", "Catalog #").
bool is_catalog_number_item_specific_key(std::string_view field_path);

// The alias group holding a normalised key (callers pass the key already
// normalised), its canonical key first; absent when the key is in no group.
const std::vector<std::string>* item_specific_alias_group(std::string_view normalized_key);

// The normalised name, or the first key of its alias group when it has one
// ("Record Label" and "Label" give "release_label"); empty without ASCII
// letters or digits.
std::string canonical_item_specific_key(std::string_view name);

// Both names have the same non-empty key, or the second name's key belongs to
// the first one's alias group ("Record Label" and "label" match).
bool item_specific_keys_match(std::string_view first, std::string_view second);

// Whether a member of `keys` stands for the name: one whose canonical key is
// the name's ("label" in the set finds "Record Label"). A name without ASCII
// letters or digits is in no set.
bool item_specific_key_set_contains(const std::set<std::string>& keys, std::string_view name);

struct NamedItemSpecificValue {
  std::string name;
  std::string value;
  friend bool operator==(const NamedItemSpecificValue&, const NamedItemSpecificValue&) = default;
};
// The item specifics of a listing keyed by canonical key (or by the trimmed name
// when that key is empty; a blank name is dropped). Names are taken in byte
// order and the first of a key is kept, unless its value is empty and a later
// one's is not: "Label" = "" and "Record Label" = "Acme" give release_label =
// ("Record Label", "Acme").
std::map<std::string, NamedItemSpecificValue> item_specifics_by_canonical_key(
    const std::map<std::string, std::string>& values);

// The lookup keys of a name: its normalised key, then its canonical key when
// that differs; empty keys left out.
std::vector<std::string> item_specific_candidate_keys(std::string_view name);

// The path (trimmed, lower-cased) is "item_specifics." followed by one of the
// identifier keys exactly (no further normalising: "item_specifics.model number"
// is not one).
bool is_identifier_item_specific_path(std::string_view field_path);

// Whether Auto Fill may fill the field from a value of the source family: no
// when the family (trimmed, any ASCII case) is one of the seller-listing
// families and the path (trimmed) is one of their excluded paths (any ASCII
// case) or "item_specifics." (exactly so) followed by an excluded key.
bool seller_listing_fill_allowed(std::string_view source_family, std::string_view field_path);

// Appends the name, trimmed, unless a listed name has the same item-specific key
// (or its key is empty): the first spelling of a name wins.
void push_unique_normalized_name(std::vector<std::string>& names, std::string_view name);

// The keys of a JSON object in ascending order, walked by
// find_name_matching_normalized.
class JsonKeyCursor {
 public:
  explicit JsonKeyCursor(const Json& object);

 private:
  friend std::optional<std::string> find_name_matching_normalized(JsonKeyCursor& cursor,
                                                                  std::string_view normalized_key);
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
};
// The next key whose item-specific key equals `normalized_key`; absent when no
// key is left.
std::optional<std::string> find_name_matching_normalized(JsonKeyCursor& cursor, std::string_view normalized_key);

// The order of a category's name lists: the full Unicode lower case of each
// name compared byte for byte (untrimmed).
bool item_specific_name_before(std::string_view a, std::string_view b);
// Sorts names by that order, stable.
void sort_names_case_insensitive(std::vector<std::string>& names);

}  // namespace kerbonix::item_specifics
