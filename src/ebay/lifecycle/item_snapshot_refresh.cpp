#include "ebay/lifecycle/item_snapshot_refresh.hpp"

#include <string>
#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/get_item.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/listing.hpp"
#include "listings/store_updates.hpp"
#include "marketplace/registry_client.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::lifecycle {

namespace item_snapshot_refresh_detail {

Result<listings::Listing> load_listing(db::Pool& pool, const ListingId& listing_id) {
  const auto row = TRY(db::pool_query_one(pool, "SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  return listings::decode_listing_row(*row);
}

}  // namespace item_snapshot_refresh_detail

Result<api::EbayItemSnapshot> refresh_ebay_item_snapshot(platform::AppHandle& app, db::Pool& pool,
                                                         const ListingId& listing_id) {
  namespace detail = item_snapshot_refresh_detail;
  // The row first, so an unknown listing is answered as every listing command
  // answers it; the marketplace check then only speaks of the template.
  const listings::Listing listing = TRY(detail::load_listing(pool, listing_id));
  TRY_VOID(listings::ensure_listing_marketplace_is_ebay(pool, listing_id));
  const std::string item_id(trim_unicode_whitespace(listing.ebay_item_id.value_or("")));
  if (item_id.empty()) return fail(ErrorKind::invalid_input, std::string(kListingMissingEbayItemId));

  // Not being connected is only reported once the registry has had its chance,
  // which it only gets with a connected account.
  Result<api::EbayProxyContext> context = api::ensure_ebay_connected(pool);
  if (context) {
    auto reconciled = marketplace::reconcile_marketplace_listing(app, pool, listing, context->sandbox);
    if (!reconciled) {
      log_warn("[ebay][snapshot] listing={} registry reconcile failed: {}", listing.id, reconciled.error().message);
    } else if (*reconciled) {
      return std::move(**reconciled);
    }
  } else {
    context = api::ensure_ebay_connected(pool);
    if (!context) return fail(std::move(context.error()));
  }

  api::EbayItemSnapshot snapshot =
      TRY(api::fetch_ebay_item_snapshot(services::shared_http_client(), *context, item_id, listing.terms.site_id));
  // An item eBay says has ended is recorded as ended with the status.
  const bool changed = TRY(
      listings::record_listing_item_snapshot(pool, listing.id, snapshot, listings::SnapshotStatus::follow_item));

  // The registry learns eBay's own status word, not our reading of it.
  if (auto registered =
          marketplace::register_marketplace_listing(pool, listing, snapshot.listing_status, snapshot, context->sandbox);
      !registered) {
    log_warn("[ebay][snapshot] listing={} registry register failed: {}", listing.id, registered.error().message);
  }
  if (changed) TRY_VOID(services::emit_listings_changed(app));
  return snapshot;
}

}  // namespace kerbonix::ebay::lifecycle
