#pragma once
// The program's client of the cloud listing registry: telling it which eBay
// item belongs to which local listing, and bringing a listing row in line with
// the registry's record of it. Without a cloud token nothing is sent: a
// registration succeeds and a reconciliation has no snapshot.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/listing.hpp"
#include "marketplace/item_snapshot.hpp"
#include "marketplace/registry_records.hpp"
#include "services/http_client.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::marketplace {

inline constexpr std::string_view kRegisterPath = "/marketplace/listings/register";
inline constexpr std::string_view kReconcilePath = "/marketplace/listings/reconcile";
using services::kDecodeBodyError;

// Registers the listing's eBay item; a listing without an item id is skipped.
// The answer's content is not used.
Result<void> register_marketplace_listing(db::Pool& pool, const listings::Listing& listing,
                                          std::string_view provider_status,
                                          const std::optional<EbayItemSnapshot>& snapshot, bool sandbox);

// Asks the registry for its record of the listing, applies it to the listing
// row (emitting "listings:changed" when a row changed) and answers the snapshot
// the record carries, if it decodes.
Result<std::optional<EbayItemSnapshot>> reconcile_marketplace_listing(platform::AppHandle& app, db::Pool& pool,
                                                                      const listings::Listing& listing, bool sandbox);

// Applies one registry record to its local listing: one conditional UPDATE that
// changes the row only when the status or the snapshot text differ or the
// listing was never verified. True when a row changed. Records without ids or
// with an application status that maps to no listing status change nothing.
// A record that says the item ended also records that item as ended
// (`ebay_ended_item_id`), so the listing's next publish lists a new item.
Result<bool> apply_marketplace_listing_state(db::Pool& pool, const MarketplaceListingPayload& payload);

// "published" for "published" and "posted", "ended" for "ended" (trimmed, ASCII
// case ignored); none for anything else.
std::optional<std::string_view> listing_status_from_app_status(const std::optional<std::string>& app_status);

// The record's snapshot when `last_snapshot_json` is an object that decodes as one.
std::optional<EbayItemSnapshot> item_snapshot_from_marketplace_payload(const MarketplaceListingPayload& payload);

// The integrations base URL without its trailing "/"s, followed by the path.
std::string registry_url(std::string_view base_url, std::string_view path);

}  // namespace kerbonix::marketplace
