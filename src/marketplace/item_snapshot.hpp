#pragma once
// The eBay item snapshot as the registry sees it: the record itself and the
// program's JSON form live with the eBay client (ebay/api/item_snapshot.hpp);
// here is how a snapshot value the registry sent is stored.

#include <string>

#include "core/json.hpp"
#include "ebay/api/item_snapshot.hpp"

namespace kerbonix::marketplace {

using ebay::api::EbayItemSnapshot;
using ebay::api::item_snapshot_json_text;
using ebay::api::item_snapshot_json_value;
using ebay::api::listing_status_from_item_snapshot;

// The text to store for a snapshot value from the registry: the value as it
// was sent, whatever it holds, in compact JSON with the keys of every object in
// ascending byte order. Members the record lacks are kept and nothing is
// added, so the stored text is the registry's and not our reading of it.
std::string snapshot_storage_text(const Json& value);

}  // namespace kerbonix::marketplace
