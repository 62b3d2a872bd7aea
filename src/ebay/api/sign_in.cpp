/*
 * Signs the user in to eBay through the cloud proxy, by either of two flows. Each flow starts by
 * fetching an authorize address and ends with a finish call that must succeed before local state
 * changes. Both then meet in one completion step, which looks up the account, records its
 * identity, removes old token settings, fills in the marketplace and announces the change.
 * Failures up to the finish call end the sign-in; in the completion step only a failed
 * announcement is returned.
 */
#include "ebay/api/sign_in.hpp"

#include <optional>
#include <utility>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api::sign_in_detail {

// Body of the OAuth finish call. The code goes in trimmed, and sandbox is copied from the context
// that also supplies the address and token.
struct OauthFinishBody {
  std::string code;
  bool sandbox = true;
};

// Body of the other flow's finish call, which has no code to pass on.
struct AuthnauthFinishBody {
  bool sandbox = true;
};

}  // namespace kerbonix::ebay::api::sign_in_detail

// A specialization has to sit in a namespace enclosing the template and be declared before the
// first use that would instantiate it. Hence the namespaces close here and open again below, ahead
// of the encode_text calls.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::sign_in_detail::OauthFinishBody> =
    records::fields("OauthFinishBody", records::field("code", &ebay::api::sign_in_detail::OauthFinishBody::code),
                    records::field("sandbox", &ebay::api::sign_in_detail::OauthFinishBody::sandbox));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::sign_in_detail::AuthnauthFinishBody> =
    records::fields("AuthnauthFinishBody",
                    records::field("sandbox", &ebay::api::sign_in_detail::AuthnauthFinishBody::sandbox));

namespace kerbonix::ebay::api {

namespace sign_in_detail {

// Sets no sandbox header: the start call names the environment in its query, the finish calls in
// their JSON body.
services::HttpRequest sign_in_request(const EbayProxyContext& context, std::string method, std::string_view path) {
  services::HttpRequest request;
  request.method = std::move(method);
  request.url = build_ebay_proxy_url(context.integrations_base_url, path);
  request.bearer_token = context.app_token;
  services::add_client_headers(request);
  return request;
}

// The cloud's finish answer matters only by its status.
Result<void> send_finish(const EbayProxyContext& context, std::string_view path_word, std::string_view label,
                         std::string body) {
  auto request = sign_in_request(context, "POST", std::string(path_word) + "/finish");
  request.set_header("Content-Type", "application/json");
  request.body = std::move(body);
  auto response = TRY(services::shared_http_client()->send(request));
  TRY(ensure_ebay_response_success(std::move(response), "eBay " + std::string(label) + " finish"));
  return {};
}

// The authorize address must be one the program would send its own cloud
// requests to: the front end opens it in the user's browser.
bool is_safe_authorize_url(std::string_view url) {
  const std::string_view trimmed = trim_unicode_whitespace(url);
  // Two tests, both needed: the address must pass the rule for cloud addresses, and it must also
  // parse without user info, the part before an "@" that can make an address seem to lead
  // elsewhere.
  if (!services::check_cloud_url(trimmed)) return false;
  auto parts = services::parse_absolute_url(trimmed);
  return parts && !parts->has_user_info;
}

// The account's UserID when GetUser answers with one; none on any failure.
std::optional<std::string> resolve_account_user_id(const EbayProxyContext& context, db::Pool& pool) {
  // GetUser needs a site id, so this comes first. Each failure on the way gives no id instead of
  // an error, because the caller treats an unknown account as a valid outcome.
  auto site_id = read_default_site_id(pool);
  if (!site_id) return std::nullopt;
  auto xml = send_ebay_trading_request(services::shared_http_client(), context, "GetUser", *site_id,
                                       build_get_user_request(common::new_uuid_v4()));
  if (!xml) return std::nullopt;
  auto reply = parse_trading_get_user_response(*xml);
  if (!reply) return std::nullopt;
  // A reply without an Ack becomes "Unknown" and is refused like a failure. "Warning" passes, as
  // eBay then still carried out the call.
  const std::string ack = reply->ack.value_or("Unknown");
  if (ack != "Success" && ack != "Warning") return std::nullopt;
  if (!reply->user) return std::nullopt;
  return reply->user->user_id;
}

}  // namespace sign_in_detail

Result<std::string> request_ebay_authorize_url(db::Pool& pool, std::string_view path_word, std::string_view label) {
  const EbayProxyContext context = TRY(load_ebay_proxy_context(pool));
  auto request = sign_in_detail::sign_in_request(context, "GET", std::string(path_word) + "/start");
  // The environment is always spelled out, for production as well.
  request.url += context.sandbox ? "?sandbox=true" : "?sandbox=false";
  auto response = TRY(services::shared_http_client()->send(request));
  // The status is checked before parsing, so an error page is reported with its status and not as
  // broken JSON.
  response = TRY(ensure_ebay_response_success(std::move(response), "eBay " + std::string(label) + " start"));
  auto reply = records::parse_json_text(response.body);
  if (!reply) return fail(services::reply_text_for_message(reply.error().message));
  // A reply that is no object, lacks the member or holds a non-string there leaves this empty, so
  // all three end in the same "missing" message as a blank address.
  std::string url;
  if (reply->is_object()) {
    const auto member = reply->find("authorize_url");
    if (member != reply->end() && member->is_string()) url = member->get<std::string>();
  }
  if (is_unicode_blank(url)) return fail("eBay " + std::string(label) + " authorize URL missing.");
  if (!sign_in_detail::is_safe_authorize_url(url)) return fail(std::string(kUnsafeAuthorizeUrlMessage));
  return url;
}

Result<void> exchange_ebay_code(db::Pool& pool, platform::AppHandle& app, std::string_view code) {
  const std::string_view trimmed = trim_unicode_whitespace(code);
  // Tested before the settings are read or a request is sent, so a blank code costs no cloud call.
  if (trimmed.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingAuthorizationCodeMessage));
  const EbayProxyContext context = TRY(load_ebay_proxy_context(pool));
  const sign_in_detail::OauthFinishBody body{std::string(trimmed), context.sandbox};
  TRY_VOID(sign_in_detail::send_finish(context, kEbayOauthFlow.path_word, kEbayOauthFlow.label,
                                       records::encode_text(body)));
  // Reached only after the cloud has accepted the code, so a refused one leaves this flag and the
  // campaign caches as they were.
  TRY_VOID(services::write_setting_value(pool, kMarketingScopeGrantedKey, "true"));
  clear_ebay_campaign_caches(pool);
  return complete_ebay_sign_in(context, pool, app);
}

Result<void> finish_ebay_authnauth(db::Pool& pool, platform::AppHandle& app) {
  const EbayProxyContext context = TRY(load_ebay_proxy_context(pool));
  const sign_in_detail::AuthnauthFinishBody body{context.sandbox};
  TRY_VOID(sign_in_detail::send_finish(context, kEbayAuthnauthFlow.path_word, kEbayAuthnauthFlow.label,
                                       records::encode_text(body)));
  // Unlike the OAuth flow, this one leaves the marketing flag and the campaign caches alone.
  return complete_ebay_sign_in(context, pool, app);
}

// With a user id the update is "verified" and the id serves as username too. Without one the
// account still counts as connected, but the stored identity is marked for clearing, the state is
// "unknown" and an error text is added.
EbayIdentityUpdate trading_api_identity_update(db::Pool& pool, const std::optional<std::string>& user_id,
                                               std::string checked_at) {
  EbayIdentityUpdate update{.database = &pool,
                            .connected = true,
                            .clear_identity = !user_id,
                            .username = user_id,
                            .user_id = user_id,
                            .checked_at = std::move(checked_at),
                            .verification_source = "trading_api",
                            .verification_state = user_id ? "verified" : "unknown"};
  if (!user_id) update.error = std::string(kEbayAccountUnresolvedMessage);
  return update;
}

Result<void> complete_ebay_sign_in(const EbayProxyContext& context, db::Pool& pool, platform::AppHandle& app) {
  // Must follow the finish call, since GetUser asks about the account that call has just
  // authorised.
  const auto user_id = sign_in_detail::resolve_account_user_id(context, pool);
  // The cloud already holds the authorisation; a local write that fails here
  // is put right by the next connection check, so it does not fail sign-in.
  (void)persist_ebay_identity_state(trading_api_identity_update(pool, user_id, now_rfc3339()));
  // Removal is best effort: a key that cannot be deleted does not stop the sign-in.
  for (std::string_view key : kLegacyEbayTokenKeys) (void)services::delete_setting_value(pool, key);
  // A failed lookup is kept in the marketplace sync-error setting for the user.
  (void)sync_account_marketplace_if_missing(pool, services::shared_http_client(), context);
  // Comes last so that listeners who read the settings again find the writes above already done.
  return services::emit_settings_changed(app);
}

}  // namespace kerbonix::ebay::api
