#include "ebay/api/connection_status.hpp"

#include <utility>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/sign_in.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api::connection_status_detail {

struct DisconnectBody {
  bool sandbox = true;
};

}  // namespace kerbonix::ebay::api::connection_status_detail

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::connection_status_detail::DisconnectBody> =
    records::fields("DisconnectBody",
                    records::field("sandbox", &ebay::api::connection_status_detail::DisconnectBody::sandbox));

namespace kerbonix::ebay::api {

namespace connection_status_detail {

constexpr std::string_view kOauthStatusSource = "oauth_status";

EbayIdentityUpdate disconnected_identity(db::Pool& pool, std::string_view source) {
  return EbayIdentityUpdate{.database = &pool,
                            .connected = false,
                            .clear_identity = true,
                            .checked_at = now_rfc3339(),
                            .verification_source = std::string(source),
                            .verification_state = "disconnected"};
}

// The cloud could not say: the stored connection stands, marked "stale" so the
// next check asks again.
Result<bool> record_stale_status(db::Pool& pool, const services::HttpResponse& response) {
  const auto stored = TRY(services::read_setting_value(pool, kEbayConnectedKey));
  const bool previous = stored && *stored == "true";
  std::string message = "eBay status refresh failed (" + services::http_status_text(response.status) + ")";
  if (!response.body.empty()) message += ": " + services::reply_text_for_message(response.body);
  TRY_VOID(persist_ebay_identity_state(EbayIdentityUpdate{.database = &pool,
                                                          .connected = previous,
                                                          .checked_at = now_rfc3339(),
                                                          .verification_source = std::string(kOauthStatusSource),
                                                          .verification_state = "stale",
                                                          .error = std::move(message)}));
  return previous;
}

std::string disconnect_failure_text(std::string_view what) {
  return "eBay could not be disconnected in the cloud service (" + std::string(what) +
         "). The account was disconnected here; try disconnecting again.";
}

// Asks the cloud to drop its authorisation; the failure, if any, is kept for
// the caller to report once the local record is cleared.
std::optional<Error> send_cloud_disconnect(const services::CloudIntegrationsAccess& access, bool sandbox) {
  services::HttpRequest request;
  request.method = "POST";
  request.url = build_ebay_proxy_url(access.base_url, "oauth/disconnect");
  request.bearer_token = access.token;
  services::add_client_headers(request);
  request.set_header("Content-Type", "application/json");
  request.body = records::encode_text(DisconnectBody{sandbox});
  auto response = services::shared_http_client()->send(request);
  if (!response) return response.error().reworded(disconnect_failure_text(response.error().message));
  if (response->status >= 200 && response->status <= 299) return std::nullopt;
  return services::remote_failure(response->status,
                                  disconnect_failure_text(services::http_status_text(response->status)));
}

}  // namespace connection_status_detail

Result<bool> refresh_ebay_connection_status(db::Pool& pool, platform::AppHandle& app) {
  using namespace connection_status_detail;
  const EbayProxyContext context = TRY(load_ebay_proxy_context(pool));
  const auto response = TRY(services::shared_http_client()->send(build_ebay_oauth_status_request(context)));
  bool connected = false;
  if (response.status >= 200 && response.status <= 299) {
    auto status = records::decode_text<EbayOauthStatusResponse>(response.body);
    if (!status) return fail(services::reply_text_for_message(status.error().message));
    const auto update = identity_update_from_oauth_status(pool, *status, now_rfc3339());
    TRY_VOID(persist_ebay_identity_state(update));
    connected = update.connected;
    if (connected) {
      // A failed lookup is kept in the marketplace sync-error setting.
      (void)sync_account_marketplace_if_missing(pool, services::shared_http_client(), context);
    }
  } else if (response.status == 401 || response.status == 403) {
    TRY_VOID(persist_ebay_identity_state(disconnected_identity(pool, kOauthStatusSource)));
  } else {
    connected = TRY(record_stale_status(pool, response));
  }
  TRY_VOID(services::emit_settings_changed(app));
  return connected;
}

Result<void> ebay_disconnect(db::Pool& pool, platform::AppHandle& app) {
  using namespace connection_status_detail;
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  std::optional<Error> cloud_failure;
  if (access) {
    const bool sandbox = TRY(read_ebay_sandbox_setting(pool));
    cloud_failure = send_cloud_disconnect(*access, sandbox);
  }
  TRY_VOID(persist_ebay_identity_state(disconnected_identity(pool, "disconnect")));
  TRY_VOID(services::write_setting_value(pool, kMarketingScopeGrantedKey, "false"));
  clear_ebay_campaign_caches(pool);
  // A key left behind is read by nothing that matters; the next start or
  // disconnect deletes it again.
  for (std::string_view key : kLegacyEbayTokenKeys) (void)services::delete_setting_value(pool, key);
  (void)services::delete_setting_value(pool, kMarketplaceSyncErrorKey);
  TRY_VOID(services::emit_settings_changed(app));
  if (cloud_failure) return fail(std::move(*cloud_failure));
  return {};
}

Result<EbayAuthStatus> test_ebay_auth(db::Pool& pool) {
  const EbayProxyContext context = TRY(ensure_ebay_connected(pool));
  const std::int64_t site_id = TRY(read_default_site_id(pool));
  const auto xml = TRY(send_ebay_trading_request(services::shared_http_client(), context, "GetUser", site_id,
                                                 build_get_user_request(common::new_uuid_v4())));
  const auto reply = TRY(parse_trading_get_user_response(xml));
  const std::string ack = reply.ack.value_or("Unknown");
  if (ack != "Success" && ack != "Warning") return fail(get_user_ack_failure("eBay auth test", reply, ack));
  const std::optional<std::string> user_id = reply.user ? reply.user->user_id : std::nullopt;
  const std::string checked_at = now_rfc3339();
  const EbayIdentityUpdate update = trading_api_identity_update(pool, user_id, checked_at);
  TRY_VOID(persist_ebay_identity_state(update));
  return EbayAuthStatus{.connected = true,
                        .username = user_id,
                        .user_id = user_id,
                        .identity_state = update.verification_state,
                        .identity_source = update.verification_source,
                        .identity_checked_at = checked_at,
                        .access_token_expires_at = std::nullopt,
                        .sandbox = context.sandbox};
}

}  // namespace kerbonix::ebay::api
