#pragma once
// A listing as the <Item> element of eBay's Trading API: the one description
// of the item that the add, verify and revise requests carry. No XML
// declaration and no namespace (the request element declares it), no white
// space between elements. Every text value is escaped; JSON columns that don't
// read simply leave their elements out. Pure; never fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "item_specifics/aspect_name_index.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

// `aspect_names` is absent when the listing has no category or its
// requirements could not be had; `item_id` is given only when revising.
std::string build_trading_item_xml(const Listing& listing, const std::vector<std::string>& picture_urls,
                                   std::string_view uuid,
                                   const std::optional<item_specifics::AspectNameIndex>& aspect_names,
                                   const std::optional<std::string>& item_id, bool omit_item_specifics);

// One `NameValueList` of the item specifics. Rank 2 marks a member whose key
// is its name up to ASCII case; it displaces a rank-1 member of the same group.
struct ItemSpecificEntry {
  std::string group_key;
  std::string name;
  std::vector<std::string> values;
  int rank = 1;
  friend bool operator==(const ItemSpecificEntry&, const ItemSpecificEntry&) = default;
};

// The listing's item specifics (a JSON object, members in key order) as the
// entries the item XML writes, in first-insertion order: members whose keys
// normalise alike merge into one entry. The category's aspect names decide the
// name and whether a value with commas is one value or several. Text that is
// not a JSON object gives none.
std::vector<ItemSpecificEntry> collect_item_specific_entries(
    std::string_view item_specifics_json, const std::optional<item_specifics::AspectNameIndex>& aspect_names);

}  // namespace kerbonix::listings
