/*
 * Reports listings to the marketplace registry and brings its answers back into the local listings
 * table. Registering and reconciling each build a request record, encode it as JSON and post it
 * through one shared sender. Registering needs only the success of that call. Reconciling goes on
 * to read a snapshot from the returned listing, update the matching row and announce the change if
 * there was one. A listing without an eBay item ID ends either call before anything is sent.
 */
#include "marketplace/registry_client.hpp"

#include <nlohmann/json.hpp>

#include "services/cloud_endpoints.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::marketplace {

namespace {

// None when no cloud token is set (nothing was sent).
Result<std::optional<MarketplaceListingEnvelope>> send_marketplace_registry_request(db::Pool& pool,
                                                                                    std::string_view path,
                                                                                    std::string body) {
  auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return std::optional<MarketplaceListingEnvelope>{};

  services::HttpRequest request;
  request.method = "POST";
  request.url = registry_url(access->base_url, path);
  request.body = std::move(body);
  request.bearer_token = access->token;
  request.set_header("Content-Type", "application/json");
  services::add_client_headers(request);

  auto response = TRY(services::shared_http_client()->send(request));
  // Any status outside 200 to 299 is a failure, and its message carries the reply's text.
  if (response.status < 200 || response.status > 299) {
    return fail(services::remote_failure(
        response.status, "Marketplace status request failed (" + services::http_status_text(response.status) +
                             "): " + services::reply_text_for_message(response.body)));
  }
  auto envelope = records::decode_text<MarketplaceListingEnvelope>(response.body);
  // A successful status with a body that doesn't decode still fails, also for registering, which
  // makes no use of the content.
  if (!envelope) return fail(std::string(kDecodeBodyError));
  return std::optional<MarketplaceListingEnvelope>{std::move(*envelope)};
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

// The path must bring its own leading slash, because each slash at the end of the base is dropped:
// "host//" and "/a" give "host/a".
std::string registry_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

std::optional<std::string_view> listing_status_from_app_status(const std::optional<std::string>& app_status) {
  if (!app_status) return std::nullopt;
  std::string status = trimmed(*app_status);
  for (char& c : status) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Two registry words share one local status, so " Posted " is trimmed, lowered and read as
  // published. An unknown word gives none, and the caller then leaves the row alone.
  if (status == "published" || status == "posted") return listings::kStatusPublished;
  if (status == "ended") return listings::kStatusEnded;
  return std::nullopt;
}

std::optional<EbayItemSnapshot> item_snapshot_from_marketplace_payload(const MarketplaceListingPayload& payload) {
  // Only an object is a snapshot here; the record's array form is not one.
  if (!payload.last_snapshot_json || !payload.last_snapshot_json->is_object()) return std::nullopt;
  auto snapshot = records::decode<EbayItemSnapshot>(*payload.last_snapshot_json);
  // Affects only the returned snapshot: apply_marketplace_listing_state stores the raw value even
  // when it can't be decoded.
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

Result<bool> apply_marketplace_listing_state(db::Pool& pool, const MarketplaceListingPayload& payload) {
  const std::string local_id = trimmed(payload.local_listing_id.value_or(""));
  const std::string item_id = trimmed(payload.provider_listing_id.value_or(""));
  // The update matches on both IDs, so without either there is no row to aim at.
  if (local_id.empty() || item_id.empty()) return false;
  auto status = listing_status_from_app_status(payload.app_status);
  if (!status) return false;

  // The registry's value as it came, decodable or not; keys sorted so that
  // member order alone never counts as a change.
  std::optional<std::string> snapshot_text;
  // An explicit null counts as no snapshot sent, and the stored one stays.
  if (payload.last_snapshot_json && !payload.last_snapshot_json->is_null()) {
    snapshot_text = snapshot_storage_text(*payload.last_snapshot_json);
  }
  // updated_at stands in only when last_reconciled_at is absent; if that is present but blank, the
  // current time is used.
  std::string reconciled_at =
      trimmed(payload.last_reconciled_at ? *payload.last_reconciled_at : payload.updated_at.value_or(""));
  const std::string now = now_rfc3339();
  if (reconciled_at.empty()) reconciled_at = now;

  // The row must still carry the same eBay item, so an answer about an earlier item changes
  // nothing. The last condition lets a row through only if something differs, which keeps a
  // repeated answer from counting as a change; a newer reconcile time alone doesn't count.
  // COALESCE makes a first snapshot differ from an empty column, and IS NOT does the same for a
  // null ended ID.
  const auto changed = TRY(db::pool_execute(
      pool,
      "UPDATE listings\n"
      "   SET status = ?1,\n"
      "       ebay_item_snapshot_json = CASE WHEN ?2 IS NULL THEN ebay_item_snapshot_json ELSE ?2 END,\n"
      "       ebay_item_snapshot_at = CASE WHEN ?2 IS NULL THEN ebay_item_snapshot_at ELSE ?3 END,\n"
      "       ebay_last_verified_at = ?3,\n"
      "       ebay_ended_item_id = CASE WHEN ?1 = 'ended' THEN ?6 ELSE ebay_ended_item_id END,\n"
      "       updated_at = ?4\n"
      " WHERE id = ?5\n"
      "   AND ebay_item_id = ?6\n"
      "   AND (status <> ?1\n"
      "        OR (?2 IS NOT NULL AND ?2 <> COALESCE(ebay_item_snapshot_json, ''))\n"
      "        OR ebay_last_verified_at IS NULL\n"
      "        OR (?1 = 'ended' AND ebay_ended_item_id IS NOT ?6))",
      *status, snapshot_text, reconciled_at, now, local_id, item_id));
  return changed > 0;
}

Result<void> register_marketplace_listing(db::Pool& pool, const listings::Listing& listing,
                                          std::string_view provider_status,
                                          const std::optional<EbayItemSnapshot>& snapshot, bool sandbox) {
  const std::string item_id = trimmed(listing.ebay_item_id.value_or(""));
  if (item_id.empty()) return {};
  MarketplaceListingRegisterRequest request{
      .provider_listing_id = item_id,
      .local_listing_id = listing.id,
      .marketplace_id = listing.terms.marketplace_id,
      .provider_site_id = listing.terms.site_id,
      .sandbox = sandbox,
      .provider_status = std::string(provider_status),
      .snapshot = snapshot,
  };
  TRY(send_marketplace_registry_request(pool, kRegisterPath, records::encode_text(request)));
  return {};
}

Result<std::optional<EbayItemSnapshot>> reconcile_marketplace_listing(platform::AppHandle& app, db::Pool& pool,
                                                                      const listings::Listing& listing, bool sandbox) {
  const std::string item_id = trimmed(listing.ebay_item_id.value_or(""));
  if (item_id.empty()) return std::optional<EbayItemSnapshot>{};
  MarketplaceListingReconcileRequest request{
      .provider_listing_id = item_id,
      .local_listing_id = listing.id,
      .marketplace_id = listing.terms.marketplace_id,
      .provider_site_id = listing.terms.site_id,
      .sandbox = sandbox,
  };
  auto envelope = TRY(send_marketplace_registry_request(pool, kReconcilePath, records::encode_text(request)));
  // No cloud token and a reply without a listing both end as no snapshot, not as an error.
  if (!envelope || !envelope->listing) return std::optional<EbayItemSnapshot>{};

  std::optional<EbayItemSnapshot> snapshot = item_snapshot_from_marketplace_payload(*envelope->listing);
  // The event follows the update, so listeners find the new state, and is sent only when a row
  // changed. The snapshot is returned either way.
  if (TRY(apply_marketplace_listing_state(pool, *envelope->listing))) TRY_VOID(services::emit_listings_changed(app));
  return snapshot;
}

}  // namespace kerbonix::marketplace
