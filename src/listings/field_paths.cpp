/*
 * Turns path text into a FieldPath, and through it reads, checks, compares and writes one field of
 * an in-memory ListingFieldSet. A write goes through parse_field_path, then
 * resolve_item_specific_storage_key for an item specific, then check_field_value, and last
 * apply_field_value, which reports no error of its own. current_field_value and
 * normalized_field_value print numbers the same way, so a caller can tell by comparing texts
 * whether a price or condition id would change. The functions that take a path look at its kind
 * before its column. Nothing here touches the database or keeps state between calls.
 */
#include "listings/field_paths.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/setting_text.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

struct ColumnPath {
  std::string_view path;
  FieldColumn column;
};

// Paths are matched exactly, letter case included, so "Title" is not accepted. The two descriptor
// entries share a column: both write the same field, but each keeps its own path in the record.
constexpr std::array<ColumnPath, 10> kColumnPaths{{
    {"title", FieldColumn::Title},
    {"description", FieldColumn::Description},
    {"price", FieldColumn::Price},
    {"condition", FieldColumn::Condition},
    {"category_id", FieldColumn::CategoryId},
    {"category_name", FieldColumn::CategoryName},
    {"category_path", FieldColumn::CategoryPath},
    {"ebay_condition_id", FieldColumn::ConditionId},
    {"ebay_condition_descriptors", FieldColumn::Descriptors},
    {"ebay_condition_descriptors_json", FieldColumn::Descriptors},
}};


// A number that is not finite is refused like text that is no number, so it can't reach the field
// set. Callers deal with blank text first, since a blank price means zero and not an error.
std::optional<double> parse_price_text(std::string_view text) {
  const auto parsed = common::parse_decimal_number(text);
  if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
  return parsed;
}

// Blank or an object without members.
bool descriptors_are_empty(std::string_view text) {
  if (is_unicode_blank(text)) return true;
  auto parsed = records::parse_json_text(text);
  // Text that can't be read as JSON, and JSON of another kind such as "[]", counts as not empty.
  return parsed && parsed->is_object() && parsed->empty();
}

// The pointer leads into the caller's field set and lives no longer than it. It is null for a
// column that is no category text, so callers use it from the three category cases alone and don't
// test it.
std::optional<std::string>* category_member(FieldColumn column, ListingFieldSet& fields) {
  switch (column) {
    case FieldColumn::CategoryId: return &fields.category_id;
    case FieldColumn::CategoryName: return &fields.category_name;
    case FieldColumn::CategoryPath: return &fields.category_path;
    default: return nullptr;
  }
}

const std::optional<std::string>* category_member(FieldColumn column, const ListingFieldSet& fields) {
  return category_member(column, const_cast<ListingFieldSet&>(fields));
}

}  // namespace

// Gives a path text that parses back to the same path: "item_specifics. Brand " is parsed to the
// key "Brand" and comes out as "item_specifics.Brand".
std::string FieldPath::canonical() const {
  switch (kind) {
    case Kind::Column: return key;
    case Kind::ItemSpecific: return std::string(kItemSpecificsPathPrefix) + key;
    case Kind::Meta: return std::string(kMetaPathPrefix) + key;
  }
  return key;
}

Result<FieldPath> parse_field_path(std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  if (trimmed.empty()) return fail(std::string(kFieldPathRequired));
  for (const auto& entry : kColumnPaths) {
    if (trimmed == entry.path) return FieldPath{FieldPath::Kind::Column, entry.column, std::string(entry.path)};
  }
  if (trimmed.starts_with(kItemSpecificsPathPrefix)) {
    // Blanks right after the prefix survive the outer trim, so the key is trimmed by itself. That
    // also makes a prefix followed by nothing but blanks an empty key.
    const std::string_view key = trim_unicode_whitespace(trimmed.substr(kItemSpecificsPathPrefix.size()));
    if (key.empty()) return fail(std::string(kItemSpecificKeyRequired));
    // The column is a filler for this kind, and for meta paths below. It must not be read before
    // the kind has been checked.
    return FieldPath{FieldPath::Kind::ItemSpecific, FieldColumn::Title, std::string(key)};
  }
  if (trimmed.starts_with(kMetaPathPrefix)) {
    const std::string_view key = trim_unicode_whitespace(trimmed.substr(kMetaPathPrefix.size()));
    if (key.empty()) return fail(std::string(kMetaFieldKeyRequired));
    return FieldPath{FieldPath::Kind::Meta, FieldColumn::Title, std::string(key)};
  }
  return fail(std::string(kUnsupportedFieldPathPrefix) + std::string(trimmed));
}

ListingFieldSet editable_fields_from_listing(const Listing& listing) {
  ListingFieldSet fields;
  fields.title = listing.title;
  fields.description = listing.description;
  fields.condition = listing.condition;
  // Copied as stored and not normalized, so descriptors that no change touches still equal their
  // column when the writer looks for differences.
  fields.descriptors = listing.offer.condition_descriptors_json;
  fields.category_id = listing.category_id;
  fields.category_name = listing.category_name;
  fields.category_path = listing.category_path;
  fields.item_specifics = records::parse_json_object_text(listing.item_specifics_json);
  fields.price = listing.price;
  fields.condition_id = listing.offer.condition_id;
  return fields;
}

std::vector<std::string> matching_item_specific_keys(const std::map<std::string, Json>& item_specifics,
                                                     std::string_view name) {
  std::vector<std::string> keys;
  // A name that normalizes to nothing names no item specific, so it is turned away before any
  // stored key is compared.
  if (is_unicode_blank(name) || item_specifics::normalize_item_specific_key(name).empty()) return keys;
  for (const auto& [key, value] : item_specifics) {
    if (item_specifics::item_specific_keys_match(key, name)) keys.push_back(key);
  }
  return keys;
}

std::string resolve_item_specific_storage_key(const std::map<std::string, Json>& item_specifics,
                                              std::string_view name) {
  const std::string trimmed(trim_unicode_whitespace(name));
  // The exact spelling wins over the first match. With both "Brand" and "brand" stored, "brand"
  // stays "brand", while the search alone would give "Brand", which sorts first.
  if (item_specifics.contains(trimmed)) return trimmed;
  auto matching = matching_item_specific_keys(item_specifics, name);
  if (!matching.empty()) return std::move(matching.front());
  return trimmed;
}

void apply_field_value(const FieldPath& path, std::string_view value, ListingFieldSet& fields) {
  switch (path.kind) {
    case FieldPath::Kind::Meta:
      return;  // recorded as a decision only
    case FieldPath::Kind::ItemSpecific: {
      // Every spelling and alias of the item specific collapses into the one
      // storage key; a blank value removes them all.
      const bool clear = is_unicode_blank(value);
      // The matches are a list of their own, so erasing from the map while walking them is
      // allowed. When a value is set, the storage key is spared here and overwritten below.
      for (const auto& key : matching_item_specific_keys(fields.item_specifics, path.key)) {
        if (clear || key != path.key) fields.item_specifics.erase(key);
      }
      if (clear) {
        // A key that normalizes to nothing has no matches above, so the exact key is erased by
        // itself as well.
        fields.item_specifics.erase(path.key);
      } else {
        // The value is stored as a JSON string, untrimmed, whatever it looks like: a stored number
        // 5 written again as "5" becomes text.
        fields.item_specifics[path.key] = Json(std::string(value));
      }
      return;
    }
    case FieldPath::Kind::Column:
      break;
  }
  switch (path.column) {
    case FieldColumn::Title: fields.title = value; return;
    case FieldColumn::Description: fields.description = value; return;
    case FieldColumn::Condition: fields.condition = value; return;
    case FieldColumn::Price: {
      const std::string_view trimmed = trim_unicode_whitespace(value);
      // Blank text sets zero, " 12.50 " sets 12.5, and "abc" falls through both branches and
      // leaves the price alone. normalized_field_value must follow the same three cases.
      if (trimmed.empty()) {
        fields.price = 0.0;
      } else if (auto parsed = parse_price_text(trimmed)) {
        fields.price = *parsed;
      }
      return;
    }
    case FieldColumn::ConditionId: {
      const std::string_view trimmed = trim_unicode_whitespace(value);
      if (trimmed.empty()) {
        fields.condition_id = 0;
      } else if (auto parsed = common::parse_whole_number(trimmed)) {
        fields.condition_id = *parsed;
      }
      return;
    }
    case FieldColumn::Descriptors: fields.descriptors = normalize_condition_descriptors_text(value); return;
    case FieldColumn::CategoryId:
    case FieldColumn::CategoryName:
    case FieldColumn::CategoryPath: {
      auto* member = category_member(path.column, fields);
      // A blank category text becomes none and not "", so the field set keeps a single form for a
      // missing category.
      if (is_unicode_blank(value)) {
        member->reset();
      } else {
        *member = std::string(value);
      }
      return;
    }
  }
}

Result<void> check_field_value(const FieldPath& path, std::string_view value) {
  if (path.kind != FieldPath::Kind::Column) return {};
  const std::string_view trimmed = trim_unicode_whitespace(value);
  // Blank text passes for a price or condition id because applying it sets zero, which is a real
  // change and not a misread number.
  if (trimmed.empty()) return {};
  if (path.column == FieldColumn::Price && !parse_price_text(trimmed)) {
    return fail(std::string(kPriceMustBeNumber));
  }
  if (path.column == FieldColumn::ConditionId && !common::parse_whole_number(trimmed)) {
    return fail(std::string(kConditionIdMustBeWholeNumber));
  }
  return {};
}

std::string current_field_value(const FieldPath& path, const Json& meta, const ListingFieldSet& fields) {
  switch (path.kind) {
    case FieldPath::Kind::Meta: {
      if (!meta.is_object()) return std::string();
      const auto found = meta.find(path.key);
      return found == meta.end() ? std::string() : records::stringify_json_value(*found);
    }
    case FieldPath::Kind::ItemSpecific: {
      // The lookup is exact, so the path must already carry its storage key: "brand" would read as
      // empty beside a stored "Brand".
      const auto found = fields.item_specifics.find(path.key);
      return found == fields.item_specifics.end() ? std::string() : records::stringify_json_value(found->second);
    }
    case FieldPath::Kind::Column:
      break;
  }
  switch (path.column) {
    case FieldColumn::Title: return fields.title;
    case FieldColumn::Description: return fields.description;
    case FieldColumn::Condition: return fields.condition;
    case FieldColumn::Price: return field_price_text(fields.price);
    case FieldColumn::ConditionId: return std::to_string(fields.condition_id);
    case FieldColumn::Descriptors: return fields.descriptors;
    case FieldColumn::CategoryId:
    case FieldColumn::CategoryName:
    case FieldColumn::CategoryPath: return category_member(path.column, fields)->value_or(std::string());
  }
  return std::string();
}

bool field_value_is_empty(const FieldPath& path, std::string_view current, const ListingFieldSet& fields) {
  if (path.kind == FieldPath::Kind::Column && path.column == FieldColumn::Condition) {
    // A condition id or descriptors alone still state a condition.
    return is_unicode_blank(fields.condition) && fields.condition_id <= 0 && descriptors_are_empty(fields.descriptors);
  }
  if (is_unicode_blank(current)) return true;
  if (path.kind != FieldPath::Kind::Column) return false;
  switch (path.column) {
    case FieldColumn::Price: {
      const auto parsed = parse_price_text(trim_unicode_whitespace(current));
      // Zero and negative prices count as empty, so a listing still at 0 can be filled by a write
      // limited to empty fields. Text that is no number counts as filled.
      return parsed && *parsed <= 0;
    }
    case FieldColumn::ConditionId: {
      const auto parsed = common::parse_whole_number(trim_unicode_whitespace(current));
      return parsed && *parsed < 1;
    }
    case FieldColumn::Descriptors: return descriptors_are_empty(current);
    default: return false;
  }
}

std::string normalized_field_value(const FieldPath& path, std::string_view value, double current_price,
                                   std::int64_t current_condition_id) {
  if (path.kind != FieldPath::Kind::Column) return std::string(value);
  switch (path.column) {
    case FieldColumn::Price: {
      const std::string_view trimmed = trim_unicode_whitespace(value);
      if (trimmed.empty()) return field_price_text(0.0);
      // Printing the parsed number makes spellings comparable: "12.50" becomes "12.5", just as a
      // stored 12.5 reads. Text that is no number gives the current price, since applying it would
      // change nothing.
      return field_price_text(parse_price_text(trimmed).value_or(current_price));
    }
    case FieldColumn::ConditionId: {
      const std::string_view trimmed = trim_unicode_whitespace(value);
      // The same text that current_field_value gives for a condition id of 0, so clearing an unset
      // id compares as unchanged.
      if (trimmed.empty()) return "0";
      return std::to_string(common::parse_whole_number(trimmed).value_or(current_condition_id));
    }
    case FieldColumn::Descriptors: return normalize_condition_descriptors_text(value);
    default: return std::string(value);
  }
}

std::string normalize_condition_descriptors_text(std::string_view value) {
  if (is_unicode_blank(value)) return "{}";
  auto parsed = records::parse_json_text(trim_unicode_whitespace(value));
  if (!parsed || !parsed->is_object()) return "{}";
  // Member order and spacing no longer matter after this: {"b":1, "a":2} and {"a":2,"b":1} give
  // one text, so they compare as equal.
  return common::canonical_json_string(*parsed);
}

std::string field_price_text(double price) { return common::format_plain_number(price); }

}  // namespace kerbonix::listings
