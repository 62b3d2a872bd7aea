#pragma once
// Finding out what state a listing's item is in on eBay and keeping it on the
// listing: the item snapshot, the listing status it implies and the time of
// the check. The cloud listing registry is asked first; eBay itself (GetItem)
// only when the registry holds no snapshot for the listing.

#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/item_snapshot.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::lifecycle {

inline constexpr std::string_view kListingMissingEbayItemId = "Listing is missing an eBay item ID.";

// The listing's item snapshot as it stands now.
//
// With a connected account the registry's record comes first: when it carries
// a snapshot, that snapshot is the answer and eBay is not asked (the registry
// reconcile has already written the row and told the faces). Otherwise GetItem
// is sent for the trimmed item id; its snapshot and the status it maps to are
// written in one conditional UPDATE, only where the row's `ebay_item_id` is the
// snapshot's item id and the status or the snapshot text differ, so an answer
// that matches what is stored writes nothing and emits nothing. A snapshot
// whose status maps to "ended" records the item as ended in the same UPDATE
// (`ebay_ended_item_id`). The registry is then told what eBay said. Registry
// calls never fail the refresh.
//
// Failures: the marketplace check's own messages; services::kListingNotFound
// when the row is gone by the time it is read; kListingMissingEbayItemId; the
// connection check's message when eBay is not connected; the Trading request's
// and the GetItem answer's messages; a database error's text; the shell's emit
// error (the row is written by then).
Result<api::EbayItemSnapshot> refresh_ebay_item_snapshot(platform::AppHandle& app, db::Pool& pool,
                                                         const ListingId& listing_id);

}  // namespace kerbonix::ebay::lifecycle
