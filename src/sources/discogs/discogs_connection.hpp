#pragma once
// The Discogs connection as the program knows it: the cloud's last answer kept
// in three settings (`discogs_connected`, `discogs_username`,
// `discogs_connection_last_checked_at`), asked again once it is older than ten
// minutes, and the precondition every Discogs lookup passes first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/discogs/discogs_client.hpp"

namespace kerbonix::discogs {

inline constexpr std::string_view kDiscogsConnectedKey = "discogs_connected";
inline constexpr std::string_view kDiscogsUsernameKey = "discogs_username";
inline constexpr std::string_view kDiscogsLastCheckedKey = "discogs_connection_last_checked_at";
inline constexpr std::string_view kDiscogsRequestTokenKey = "discogs_request_token";
inline constexpr std::string_view kDiscogsRequestTokenSecretKey = "discogs_request_token_secret";

// How long a stored status answers without asking the cloud.
inline constexpr std::int64_t kDiscogsStatusFreshMs = 600'000;

inline constexpr std::string_view kCloudUsageNotConfiguredMessage =
    "Connect Kerbonix usage in Settings → Integrations.";
inline constexpr std::string_view kDiscogsNotConnectedMessage =
    "Discogs is not connected. Connect Discogs in Settings.";

// The cloud's answer on "/discogs/oauth/status" (also read from the array
// form [connected, username]).
struct DiscogsOauthStatusResponse {
  std::optional<bool> connected;
  std::optional<std::string> username;
};

Result<DiscogsOauthStatusResponse> decode_discogs_oauth_status(std::string_view body);

// GET "/discogs/oauth/status" once, with the cloud headers and no usage action.
// A reply outside 2xx fails with "Discogs status refresh failed (<status>): <body>".
Result<DiscogsOauthStatusResponse> fetch_discogs_oauth_status(std::string_view integrations_base_url,
                                                              std::string_view cloud_token);

// Writes the three settings, each on its own: `discogs_connected`, then the
// trimmed user name (or its removal when not connected or blank), then now as
// the time of the check.
Result<void> store_discogs_connection_state(db::Pool& pool, bool connected, const std::optional<std::string>& username);

// The stored status while it is fresh; otherwise the cloud's answer (stored),
// or false when there is no cloud token or the cloud could not tell.
Result<bool> check_discogs_connected(db::Pool& pool);

// The access every Discogs request takes, or kCloudUsageNotConfiguredMessage /
// kDiscogsNotConnectedMessage.
Result<DiscogsAccess> require_discogs_connected(db::Pool& pool);

// Asks the cloud now, whatever the stored status, and stores its answer.
Result<bool> refresh_discogs_connection(db::Pool& pool);

// Tells the cloud to forget the account (its answer ignored), then stores
// "not connected" and removes leftover request-token rows.
Result<void> disconnect_discogs(db::Pool& pool);

// {"settings_ready", "discogs_connected", "cloud_token_present", "integrations_base_url"}.
Result<Json> discogs_health(db::Pool& pool);

}  // namespace kerbonix::discogs
