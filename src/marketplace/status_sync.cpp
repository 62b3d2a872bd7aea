/*
 * Pulls one page of changed listing records from the cloud registry and applies it to the local
 * database. The stored cursor shapes the request path, the decoded records go one by one through
 * apply_marketplace_listing_state, and the cursor is replaced only after the last of them. A run
 * without cloud access ends before any request and reports itself as skipped.
 */
#include "marketplace/status_sync.hpp"

#include <nlohmann/json.hpp>

#include "common/url_text.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"
#include "core/utf8_text.hpp"
#include "marketplace/registry_client.hpp"
#include "marketplace/registry_records.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::marketplace {

std::string marketplace_changes_path(std::string_view cursor) {
  std::string path = std::string(kChangesPath) + "?limit=" + std::to_string(kChangesPageSize);
  std::string_view trimmed = trim_unicode_whitespace(cursor);
  // Encoding keeps a character such as "+" or "&" in the cursor from changing the query; a blank
  // cursor leaves the path at "/marketplace/listings/changes?limit=200".
  if (!trimmed.empty()) path += "&since=" + common::percent_encode(trimmed);
  return path;
}

Result<MarketplaceStatusSyncResult> sync_marketplace_statuses(platform::AppHandle& app, db::Pool& pool) {
  auto cursor = TRY(services::read_setting_value(pool, kMarketplaceStatusCursorKey));
  const std::string path = marketplace_changes_path(cursor.value_or(""));

  auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return MarketplaceStatusSyncResult{.ok = true, .checked_count = 0, .applied_count = 0, .skipped = true};

  services::HttpRequest request;
  request.method = "GET";
  request.url = registry_url(access->base_url, path);
  request.bearer_token = access->token;
  services::add_client_headers(request);

  auto response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(services::remote_failure(
        response.status, "Marketplace status sync failed (" + services::http_status_text(response.status) +
                             "): " + services::reply_text_for_message(response.body)));
  }
  auto page = records::decode_text<MarketplaceChangesEnvelope>(response.body);
  if (!page) return fail(std::string(kDecodeBodyError));

  MarketplaceStatusSyncResult result;
  for (const MarketplaceListingPayload& item : page->items) {
    // An error returns from here, before the cursor is written, so a later call asks for the same
    // changes again; records already applied change nothing while their rows still match.
    if (TRY(apply_marketplace_listing_state(pool, item))) ++result.applied_count;
  }
  if (page->synced_at) {
    std::string_view synced_at = trim_unicode_whitespace(*page->synced_at);
    // A missing or blank synced_at keeps the old cursor.
    if (!synced_at.empty()) TRY_VOID(services::upsert_setting_row(pool, kMarketplaceStatusCursorKey, synced_at));
  }
  if (result.applied_count > 0) TRY_VOID(services::emit_listings_changed(app));
  result.checked_count = page->items.size();
  return result;
}

}  // namespace kerbonix::marketplace
