#pragma once
// One eBay item's details for the front end: fetched through the Browse
// client (its cache first), or only from that cache. Both run on the lookup
// marketplace (ebay_lookup_marketplace_id, else EBAY_US), never the listing's.

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::results {

inline constexpr std::string_view kMissingEbayItemIdMessage = "Missing eBay item id.";

// The item's details under its trimmed id, or under eBay's own id when a
// legacy item number was found by search. Needs the cloud connection.
Result<api::EbayBrowseItemDetails> get_ebay_browse_item(AppState& state, std::string_view item_id);

// The details of a fresh cached answer for the trimmed id; none for a blank
// id, no entry, an entry older than 6 hours, or one that is not JSON (that
// one reported on standard error). Never asks the cloud.
Result<std::optional<api::EbayBrowseItemDetails>> get_cached_ebay_browse_item(AppState& state,
                                                                              std::string_view item_id);

}  // namespace kerbonix::ebay::results
