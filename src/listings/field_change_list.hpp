#pragma once
// The editor's save compared with the stored listing, one field change per
// difference. Every change is marked as the user's own edit. Value changes
// are applied by the field write path; "meta." changes only record an edit of
// a column the caller writes itself.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "listings/field_change.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

// A column the caller writes and the JSON value it writes there.
using MetaPair = std::pair<std::string, Json>;

// A change carrying the manual-edit marker.
ApplyFieldChange make_manual_field_change(std::string path, std::string value);

// Item-specific name to value text: booleans and numbers printed, texts
// trimmed, null, lists and objects empty. No JSON object gives no entries.
std::map<std::string, std::string> parse_item_specific_values(std::string_view json_text);

// Title, description, price (within float epsilon), condition, the three
// category texts (absent as empty), then the item specifics compared per
// canonical key, in key order.
std::vector<ApplyFieldChange> build_listing_value_changes(const Listing& stored, const ListingValueFields& next);

// "meta." + column for each pair whose value text differs from the stored
// column's, in pair order.
std::vector<ApplyFieldChange> build_listing_meta_changes(const Listing& stored, const std::vector<MetaPair>& pairs);

// Some change's path is exactly "category_id" or begins with "item_specifics."
// (compared as written): a revise on eBay then sends the item specifics again.
bool touches_category_or_item_specifics(const std::vector<ApplyFieldChange>& changes);

}  // namespace kerbonix::listings
