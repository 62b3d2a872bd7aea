/*
 * Decides whether Discogs may be used, combining cloud access from the settings with the cloud's
 * OAuth status. A fetched status is decoded, stored and then trusted for a limited time, so
 * repeated checks need no request. Checking, refreshing and disconnecting share one store
 * function, which keeps the flag, user name and check time in step.
 */
#include "sources/discogs/discogs_connection.hpp"

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/connection_check.hpp"
#include "records/decode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::discogs {

namespace {

// No separator is added, so `path` has to start with "/". Trailing slashes on the base are dropped
// to avoid a double one.
std::string cloud_path_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

services::HttpRequest cloud_request(std::string method, std::string_view base, std::string_view path,
                                    std::string_view token) {
  services::HttpRequest request;
  request.method = std::move(method);
  request.url = cloud_path_url(base, path);
  request.set_header("Authorization", "Bearer " + std::string(token));
  services::add_client_headers(request);
  return request;
}

}  // namespace

// Accepts an object or an array of at most two elements. Missing and null members stay unset, so
// an empty array decodes to an empty status, but a member of the wrong type fails the whole reply.
// Unknown object members are ignored.
Result<DiscogsOauthStatusResponse> decode_discogs_oauth_status(std::string_view body) {
  const auto decode_failure = [] { return fail(ErrorKind::remote, std::string(services::kDecodeBodyError)); };
  auto parsed = records::parse_json_text(body);
  if (!parsed) return decode_failure();
  // Both point into `parsed` and stay null when the member is absent, so the two reply shapes
  // share the type checks below.
  const Json* connected = nullptr;
  const Json* username = nullptr;
  if (parsed->is_object()) {
    if (auto it = parsed->find("connected"); it != parsed->end()) connected = &*it;
    if (auto it = parsed->find("username"); it != parsed->end()) username = &*it;
  } else if (parsed->is_array() && parsed->size() <= 2) {
    if (parsed->size() > 0) connected = &(*parsed)[0];
    if (parsed->size() > 1) username = &(*parsed)[1];
  } else {
    return decode_failure();
  }
  DiscogsOauthStatusResponse status;
  if (connected && !connected->is_null()) {
    if (!connected->is_boolean()) return decode_failure();
    status.connected = connected->get<bool>();
  }
  if (username && !username->is_null()) {
    if (!username->is_string()) return decode_failure();
    status.username = username->get<std::string>();
  }
  return status;
}

Result<DiscogsOauthStatusResponse> fetch_discogs_oauth_status(std::string_view integrations_base_url,
                                                              std::string_view cloud_token) {
  const auto request = cloud_request("GET", integrations_base_url, "/discogs/oauth/status", cloud_token);
  const auto response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(services::remote_failure(
        response.status, "Discogs status refresh failed (" + services::http_status_text(response.status) +
                             "): " + services::reply_text_for_message(lossy_utf8_text(response.body))));
  }
  return decode_discogs_oauth_status(response.body);
}

// Stores a status in separate writes, with no transaction around them. The check time goes last:
// if an earlier write fails, the old time remains and the new state is not marked as freshly
// checked.
Result<void> store_discogs_connection_state(db::Pool& pool, bool connected,
                                            const std::optional<std::string>& username) {
  const std::string checked_at = now_rfc3339();
  TRY_VOID(services::write_setting_value(pool, kDiscogsConnectedKey, connected ? "true" : "false"));
  const std::string name = username ? std::string(trim_unicode_whitespace(*username)) : std::string();
  // A name is kept just for a connected account with a name that is not blank. Otherwise the old
  // row is removed, so a previous user's name does not linger; failure to remove it is ignored.
  if (connected && !name.empty()) {
    TRY_VOID(services::write_setting_value(pool, kDiscogsUsernameKey, name));
  } else {
    (void)services::delete_setting_value(pool, kDiscogsUsernameKey);
  }
  return services::write_setting_value(pool, kDiscogsLastCheckedKey, checked_at);
}

Result<bool> check_discogs_connected(db::Pool& pool) {
  const auto checked_at = TRY(services::read_setting_value(pool, kDiscogsLastCheckedKey));
  if (ebay::api::is_timestamp_within_ms(checked_at, kDiscogsStatusFreshMs)) {
    const auto stored = TRY(services::read_setting_value(pool, kDiscogsConnectedKey));
    // Within the window the stored flag decides. A missing or unrecognised value counts as not
    // connected.
    return common::is_true_setting(stored).value_or(false);
  }
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return false;
  auto status = fetch_discogs_oauth_status(access->base_url, access->token);
  // A failed request is not stored, so the previous flag and check time stay as they were and the
  // next call asks the cloud again.
  if (!status) return false;
  const bool connected = status->connected.value_or(false);
  TRY_VOID(store_discogs_connection_state(pool, connected, status->username));
  return connected;
}

// Cloud access is tested first so the user is told about the missing usage connection before the
// Discogs one. An error during the check gives the same message as a plain "not connected".
Result<DiscogsAccess> require_discogs_connected(db::Pool& pool) {
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return fail(ErrorKind::invalid_input, std::string(kCloudUsageNotConfiguredMessage));
  auto connected = check_discogs_connected(pool);
  if (!connected || !*connected) return fail(ErrorKind::invalid_input, std::string(kDiscogsNotConnectedMessage));
  return DiscogsAccess{access->base_url, access->token, services::shared_http_client()};
}

Result<bool> refresh_discogs_connection(db::Pool& pool) {
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return fail(ErrorKind::invalid_input, std::string(kCloudUsageNotConfiguredMessage));
  // Unlike check_discogs_connected, a failed request is returned to the caller, so an explicit
  // refresh can show why it failed. The stored state is left untouched in that case.
  const auto status = TRY(fetch_discogs_oauth_status(access->base_url, access->token));
  const bool connected = status.connected.value_or(false);
  TRY_VOID(store_discogs_connection_state(pool, connected, status.username));
  return connected;
}

Result<void> disconnect_discogs(db::Pool& pool) {
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  if (access) {
    // Whatever the cloud answers, the account counts as disconnected here.
    (void)services::shared_http_client()->send(
        cloud_request("POST", access->base_url, "/discogs/oauth/disconnect", access->token));
  }
  // This also sets the check time to now, so later checks answer false from the settings until the
  // ten minutes have passed. It runs even without cloud access.
  TRY_VOID(store_discogs_connection_state(pool, false, std::nullopt));
  (void)services::delete_setting_value(pool, kDiscogsRequestTokenKey);
  (void)services::delete_setting_value(pool, kDiscogsRequestTokenSecretKey);
  return {};
}

// More than a plain read: the connection check may call the cloud and update the stored settings
// when the last status is too old.
Result<Json> discogs_health(db::Pool& pool) {
  const auto access = TRY(services::load_cloud_integrations_access(pool));
  // "settings_ready" reports that access was loaded, while this also requires a token that is not
  // blank, so the two can differ.
  const bool token_present = access && !is_unicode_blank(access->token);
  const bool connected = TRY(check_discogs_connected(pool));
  Json health = Json::object();
  health["cloud_token_present"] = token_present;
  health["discogs_connected"] = connected;
  health["integrations_base_url"] = access ? Json(access->base_url) : Json(nullptr);
  health["settings_ready"] = access.has_value();
  return health;
}

}  // namespace kerbonix::discogs
