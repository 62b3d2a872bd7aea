/*
 * Compares what the editor sent with the stored listing and builds one manual change per
 * difference, in a fixed order. Plain texts go through append_text_change, the price through a
 * numeric test, and item specifics through two maps joined on their canonical keys. Meta pairs are
 * compared as printed JSON values instead. Nothing is written here: the lists are the input of the
 * field write path, and an unchanged save gives empty ones.
 */
#include "listings/field_change_list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "listings/field_paths.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

void append_text_change(std::vector<ApplyFieldChange>& out, std::string_view path,
                        const std::optional<std::string>& stored, const std::optional<std::string>& next) {
  // None and "" compare equal, so a field going from absent to empty gives no change, while
  // clearing a stored "Shoes" gives a change whose value is empty.
  const std::string before = stored.value_or(std::string());
  const std::string after = next.value_or(std::string());
  if (before != after) out.push_back(make_manual_field_change(std::string(path), after));
}

}  // namespace

ApplyFieldChange make_manual_field_change(std::string path, std::string value) {
  ApplyFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.source = "manual";
  change.reasons = {"manual_user_edit"};
  change.action = "applied";
  change.actor = "user";
  change.decision_kind = "user_override";
  change.trace_artifact_kind = "trace_artifact";
  return change;
}

std::map<std::string, std::string> parse_item_specific_values(std::string_view json_text) {
  std::map<std::string, std::string> out;
  auto parsed = records::parse_json_text(json_text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [name, value] : parsed->items()) {
    std::string text;
    if (value.is_boolean() || value.is_number() || value.is_string()) text = records::stringify_json_value(value);
    // The name is entered even when its text stayed empty, so a null or list value still takes
    // part in the comparison by name.
    out[name] = std::move(text);
  }
  return out;
}

std::vector<ApplyFieldChange> build_listing_value_changes(const Listing& stored, const ListingValueFields& next) {
  std::vector<ApplyFieldChange> out;
  append_text_change(out, "title", stored.title, next.title);
  append_text_change(out, "description", stored.description, next.description);
  // The tolerance is absolute, about 2.2e-16, so from 2 upward any two different doubles count as
  // a change: 12.5 to 12.51 does, 12.5 to 12.50 does not.
  if (std::fabs(stored.price - next.price) > std::numeric_limits<double>::epsilon()) {
    out.push_back(make_manual_field_change("price", field_price_text(next.price)));
  }
  append_text_change(out, "condition", stored.condition, next.condition);
  append_text_change(out, "category_id", stored.category_id, next.category_id);
  append_text_change(out, "category_name", stored.category_name, next.category_name);
  append_text_change(out, "category_path", stored.category_path, next.category_path);

  // Compared per canonical key, so renaming "Brand" to "brand" or to an alias
  // with the same value is no change.
  const auto before = item_specifics::item_specifics_by_canonical_key(parse_item_specific_values(stored.item_specifics_json));
  const auto after = item_specifics::item_specifics_by_canonical_key(parse_item_specific_values(next.item_specifics_json));
  // A key held on one side alone must be visited too, or added and removed item specifics would go
  // unnoticed. The set also visits a key held on both sides just once.
  std::set<std::string> keys;
  for (const auto& [key, entry] : before) keys.insert(key);
  for (const auto& [key, entry] : after) keys.insert(key);
  for (const auto& key : keys) {
    const auto old_entry = before.find(key);
    const auto new_entry = after.find(key);
    const std::string old_value = old_entry == before.end() ? std::string() : old_entry->second.value;
    // A key missing from the save reads as empty, so dropping a stored "Color" gives a change with
    // an empty value, which apply_field_value takes as a removal.
    const std::string new_value = new_entry == after.end() ? std::string() : new_entry->second.value;
    if (old_value == new_value) continue;
    // The key came from one of the two maps, so old_entry is valid whenever new_entry is not. The
    // saved name is preferred over the stored one.
    const std::string& name = new_entry != after.end() ? new_entry->second.name : old_entry->second.name;
    out.push_back(make_manual_field_change(std::string(kItemSpecificsPathPrefix) + name, new_value));
  }
  return out;
}

std::vector<ApplyFieldChange> build_listing_meta_changes(const Listing& stored, const std::vector<MetaPair>& pairs) {
  std::vector<ApplyFieldChange> out;
  const Json object = listing_to_json_value(stored);
  for (const auto& [column, value] : pairs) {
    const std::string name(trim_unicode_whitespace(column));
    if (name.empty()) continue;
    const auto found = object.find(name);
    // A column the listing's JSON form lacks reads as empty, so a pair whose value prints as empty
    // gives no change for it.
    const std::string before = found == object.end() ? std::string() : records::stringify_json_value(*found);
    std::string after = records::stringify_json_value(value);
    if (before != after) out.push_back(make_manual_field_change(std::string(kMetaPathPrefix) + name, std::move(after)));
  }
  return out;
}

bool touches_category_or_item_specifics(const std::vector<ApplyFieldChange>& changes) {
  return std::any_of(changes.begin(), changes.end(), [](const ApplyFieldChange& change) {
    return change.field_path == "category_id" || change.field_path.starts_with(kItemSpecificsPathPrefix);
  });
}

}  // namespace kerbonix::listings
