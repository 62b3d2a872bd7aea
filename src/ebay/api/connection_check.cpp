#include "ebay/api/connection_check.hpp"

#include <chrono>
#include <utility>

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {

namespace {

constexpr std::string_view kUsernameKey = "ebay_username";
constexpr std::string_view kUserIdKey = "ebay_user_id";
constexpr std::string_view kCheckedAtKey = "ebay_identity_last_checked_at";
constexpr std::string_view kSourceKey = "ebay_identity_verification_source";
constexpr std::string_view kStateKey = "ebay_identity_verification_state";
constexpr std::string_view kErrorKey = "ebay_identity_error";

// Only these states make the stored answer worth trusting; "stale" and
// anything unknown send the next check to the cloud.
bool is_settled_identity_state(const std::optional<std::string>& state) {
  if (!state) return false;
  const std::string folded = ascii_lower(trim_unicode_whitespace(*state));
  return folded == "verified" || folded == "disconnected" || folded == "unknown";
}

// The cloud's answer for this environment; none when it answered with a
// status outside 200 to 299, which counts as not connected.
Result<std::optional<EbayOauthStatusResponse>> fetch_ebay_oauth_status(const EbayProxyContext& context) {
  auto response = TRY(services::shared_http_client()->send(build_ebay_oauth_status_request(context)));
  if (response.status < 200 || response.status > 299) return std::optional<EbayOauthStatusResponse>{};
  auto status = records::decode_text<EbayOauthStatusResponse>(response.body);
  if (!status) return fail(services::reply_text_for_message(status.error().message));
  return std::optional<EbayOauthStatusResponse>{std::move(*status)};
}

}  // namespace

services::HttpRequest build_ebay_oauth_status_request(const EbayProxyContext& context) {
  services::HttpRequest request;
  request.url = build_ebay_proxy_url(context.integrations_base_url, "oauth/status");
  request.url += context.sandbox ? "?sandbox=true" : "?sandbox=false";
  request.bearer_token = context.app_token;
  services::add_client_headers(request);
  return request;
}

EbayIdentityUpdate identity_update_from_oauth_status(db::Pool& pool, const EbayOauthStatusResponse& status,
                                                     std::string checked_at) {
  EbayIdentityUpdate update{.database = &pool,
                            .connected = status.connected.value_or(false),
                            .checked_at = std::move(checked_at),
                            .verification_source = "oauth_status"};
  if (!update.connected) {
    update.clear_identity = true;
    update.verification_state = "disconnected";
    return update;
  }
  // A user name that is there but blank still wins over the id: the cloud
  // named the account and named it badly, so it counts as unresolved.
  const std::string& raw = status.username ? *status.username : status.ebay_user_id.value_or("");
  const std::string name(trim_unicode_whitespace(raw));
  if (name.empty()) {
    update.verification_state = "unknown";
    update.error = std::string(kEbayAccountUnresolvedMessage);
  } else {
    update.username = name;
    update.user_id = name;
    update.verification_state = "verified";
  }
  return update;
}

Result<void> persist_ebay_identity_state(const EbayIdentityUpdate& update) {
  // One transaction: a disconnect and a status check running at once must not
  // leave "connected" from one beside the trusted state of the other.
  const auto username = records::trim_optional_text(update.username);
  const auto user_id = records::trim_optional_text(update.user_id);
  const bool has_error = update.error && !trim_unicode_whitespace(*update.error).empty();
  TRY_VOID(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*update.database, [&](db::Connection& conn) -> db::DbResult<void> {
      const std::string now = now_rfc3339();
      const auto put = [&](std::string_view key, std::string_view value) {
        return services::upsert_setting_row(conn, key, value, now);
      };
      TRY(put(kEbayConnectedKey, update.connected ? "true" : "false"));
      if (update.clear_identity) {
        TRY(services::delete_setting_row(conn, kUsernameKey));
        TRY(services::delete_setting_row(conn, kUserIdKey));
      } else {
        if (username) TRY(put(kUsernameKey, *username));
        if (user_id) TRY(put(kUserIdKey, *user_id));
      }
      if (update.checked_at) {
        TRY(put(kCheckedAtKey, *update.checked_at));
      } else {
        TRY(services::delete_setting_row(conn, kCheckedAtKey));
      }
      TRY(put(kSourceKey, update.verification_source));
      TRY(put(kStateKey, update.verification_state));
      if (has_error) {
        TRY(put(kErrorKey, *update.error));
      } else {
        TRY(services::delete_setting_row(conn, kErrorKey));
      }
      return {};
    });
  }));
  return {};
}

bool is_timestamp_within_ms(const std::optional<std::string>& timestamp, std::int64_t limit_ms) {
  if (!timestamp) return false;
  const std::string_view text = trim_unicode_whitespace(*timestamp);
  if (text.empty()) return false;
  auto then = parse_timestamp_rfc3339(text);
  if (!then) return false;
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(time_between(*then, utc_time_of(now_utc())));
  return age.count() >= 0 && age.count() <= limit_ms;
}

Result<EbayProxyContext> ensure_ebay_connected(db::Pool& pool) {
  EbayProxyContext context = TRY(load_ebay_proxy_context(pool));
  bool connected = false;
  const auto checked_at = TRY(services::read_setting_value(pool, kCheckedAtKey));
  bool trusted = is_timestamp_within_ms(checked_at, kEbayIdentityTrustMs);
  if (trusted) trusted = is_settled_identity_state(TRY(services::read_setting_value(pool, kStateKey)));
  if (trusted) {
    const auto stored = TRY(services::read_setting_value(pool, kEbayConnectedKey));
    connected = common::is_true_setting(stored).value_or(false);
  } else if (auto status = TRY(fetch_ebay_oauth_status(context))) {
    TRY_VOID(persist_ebay_identity_state(identity_update_from_oauth_status(pool, *status, now_rfc3339())));
    connected = status->connected.value_or(false);
  }
  if (!connected) return fail(std::string(kEbayNotConnectedMessage));
  return context;
}

}  // namespace kerbonix::ebay::api
