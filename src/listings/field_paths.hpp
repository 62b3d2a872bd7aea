#pragma once
// The vocabulary of the field write path: field paths and their messages, the
// editable fields of a listing, and how a value is applied to a field and read
// back. Item specifics are found by name, not by exact text, so "brand" reaches
// a stored "Brand" and an alias ("Manufacturer") reaches it too.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

inline constexpr std::string_view kFieldPathRequired = "Field path is required.";
inline constexpr std::string_view kItemSpecificKeyRequired = "Item specific key is required.";
inline constexpr std::string_view kMetaFieldKeyRequired = "Meta field key is required.";
inline constexpr std::string_view kUnsupportedFieldPathPrefix = "Unsupported field path: ";

inline constexpr std::string_view kPriceMustBeNumber = "Price must be a number, such as 12.50.";
inline constexpr std::string_view kConditionIdMustBeWholeNumber =
    "Condition ID must be a whole number, such as 3000.";

inline constexpr std::string_view kItemSpecificsPathPrefix = "item_specifics.";
inline constexpr std::string_view kMetaPathPrefix = "meta.";

enum class FieldColumn {
  Title,
  Description,
  Condition,
  Price,
  ConditionId,
  Descriptors,
  CategoryId,
  CategoryName,
  CategoryPath,
};

struct FieldPath {
  enum class Kind { Column, ItemSpecific, Meta };
  Kind kind = Kind::Column;
  FieldColumn column = FieldColumn::Title;  // for a column
  // The column path as given (the two descriptor paths keep their own text),
  // or the item-specific or meta key.
  std::string key;

  // The form every recorded decision carries.
  std::string canonical() const;
};

// Trimmed, then: one of the column paths exactly, else "item_specifics." and a
// key, else "meta." and a key; the path messages above otherwise.
Result<FieldPath> parse_field_path(std::string_view path);

// The ten fields of a listing the write path may change.
struct ListingFieldSet {
  std::string title;
  std::string description;
  std::string condition;
  std::string descriptors;  // ebay_condition_descriptors_json
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::map<std::string, Json> item_specifics;  // text that is no JSON object gives none
  double price = 0.0;
  std::int64_t condition_id = 0;
};

ListingFieldSet editable_fields_from_listing(const Listing& listing);

// The stored keys that name the same item specific as `name`, in key order.
std::vector<std::string> matching_item_specific_keys(const std::map<std::string, Json>& item_specifics,
                                                     std::string_view name);
// The stored key equal to the trimmed name, else the first matching key, else
// the trimmed name.
std::string resolve_item_specific_storage_key(const std::map<std::string, Json>& item_specifics,
                                              std::string_view name);

// Applies a value; an item-specific path must carry its storage key already.
// Text that is no number leaves the price (or condition id) as it was.
void apply_field_value(const FieldPath& path, std::string_view value, ListingFieldSet& fields);

// Refuses a non-blank price or condition id that does not read as a number:
// applying it would change nothing, yet the decision would be recorded.
Result<void> check_field_value(const FieldPath& path, std::string_view value);

// The field's value as text. `meta` is the listing's JSON object form.
std::string current_field_value(const FieldPath& path, const Json& meta, const ListingFieldSet& fields);

// Whether a field counts as empty for writes limited to empty fields.
bool field_value_is_empty(const FieldPath& path, std::string_view current, const ListingFieldSet& fields);

// The text a value will read back as once applied, for comparisons.
std::string normalized_field_value(const FieldPath& path, std::string_view value, double current_price,
                                   std::int64_t current_condition_id);

// Condition descriptors as stored: a JSON object compacted with its members in
// key order; blank text, other JSON and unreadable text give "{}".
std::string normalize_condition_descriptors_text(std::string_view value);

// The price as the field paths print it: shortest round-trip digits, no
// exponent, no fraction when whole ("12", "12.5").
std::string field_price_text(double price);

}  // namespace kerbonix::listings
