#include "ebay/lifecycle/item_snapshot_refresh.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_xml.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/listing.hpp"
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

Result<api::EbayItemSnapshot> fetch_item_snapshot(const api::EbayProxyContext& context, std::string_view item_id,
                                                  std::int64_t site_id) {
  const std::string request = api::build_get_item_request(item_id, common::new_uuid_v4());
  const std::string reply = TRY(api::send_ebay_trading_request(services::shared_http_client(), context,
                                                               kGetItemCallName, site_id, request));
  return api::parse_get_item_response(reply);
}

// True when a row changed. Keyed on eBay's own item id as well, so an answer
// for another item than the one the row holds now is never written onto it.
// An item eBay says has ended is recorded as ended with the status.
Result<bool> store_item_snapshot(db::Pool& pool, const listings::Listing& listing,
                                 const api::EbayItemSnapshot& snapshot) {
  const std::string snapshot_text = api::item_snapshot_json_text(snapshot);
  const std::string_view status = api::listing_status_from_item_snapshot(snapshot);
  const std::string now = now_rfc3339();
  const auto changed = TRY(db::pool_execute(
      pool,
      "UPDATE listings\n"
      "   SET status = ?1,\n"
      "       ebay_item_snapshot_json = ?2,\n"
      "       ebay_item_snapshot_at = ?3,\n"
      "       ebay_last_verified_at = ?3,\n"
      "       ebay_ended_item_id = CASE WHEN ?1 = 'ended' THEN ?5 ELSE ebay_ended_item_id END,\n"
      "       updated_at = ?3\n"
      " WHERE id = ?4\n"
      "   AND ebay_item_id = ?5\n"
      "   AND (status <> ?1 OR COALESCE(ebay_item_snapshot_json, '') <> ?2\n"
      "        OR (?1 = 'ended' AND ebay_ended_item_id IS NOT ?5))",
      status, snapshot_text, now, listing.id, snapshot.item_id));
  return changed > 0;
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

  api::EbayItemSnapshot snapshot = TRY(detail::fetch_item_snapshot(*context, item_id, listing.terms.site_id));
  const bool changed = TRY(detail::store_item_snapshot(pool, listing, snapshot));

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
