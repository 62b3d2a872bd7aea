#pragma once
// Whether an eBay account is connected, kept locally as the identity state in
// seven settings. The cloud holds the seller's eBay authorisation; the stored
// answer is trusted for ten minutes after its last verification, so most eBay
// calls cost no extra round trip to the cloud.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "records/fields.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

// "true" exactly while an eBay account is connected.
inline constexpr std::string_view kEbayConnectedKey = "ebay_connected";
inline constexpr std::string_view kEbayNotConnectedMessage = "eBay is not connected. Connect eBay in Settings.";
inline constexpr std::string_view kEbayAccountUnresolvedMessage = "Connected account could not be resolved.";
// How long a verified, unknown or disconnected state is trusted.
inline constexpr std::int64_t kEbayIdentityTrustMs = 600'000;

// What one verification found; persist_ebay_identity_state writes it.
struct EbayIdentityUpdate {
  db::Pool* database = nullptr;
  bool connected = false;
  // Deletes the stored user name and id; `username` and `user_id` are ignored.
  bool clear_identity = false;
  std::optional<std::string> username;  // stored trimmed unless blank
  std::optional<std::string> user_id;   // stored trimmed unless blank
  std::optional<std::string> checked_at;  // absent deletes the stored time
  std::string verification_source;
  std::string verification_state;
  std::optional<std::string> error;  // stored as given unless blank; else deleted
};

// The cloud's OAuth status of one environment.
struct EbayOauthStatusResponse {
  std::optional<bool> connected;
  std::optional<std::string> username;
  std::optional<std::string> ebay_user_id;
};

// GET "<base>/ebay/oauth/status?sandbox=<true|false>" with the cloud token and
// the client headers.
services::HttpRequest build_ebay_oauth_status_request(const EbayProxyContext& context);

// What a status answer of 200 to 299 says, source "oauth_status": connected
// with a name (the `username` whenever present, even blank, else the
// `ebay_user_id`) is "verified", without one "unknown" keeping the stored
// name; not connected is "disconnected" and clears the name.
EbayIdentityUpdate identity_update_from_oauth_status(db::Pool& pool, const EbayOauthStatusResponse& status,
                                                     std::string checked_at);

// The one writer of the identity state: each setting on its own, stopping at
// the first write that fails (a failed delete is passed over).
Result<void> persist_ebay_identity_state(const EbayIdentityUpdate& update);

// Whether the RFC 3339 time is at most `limit_ms` old on the program clock;
// false for a blank or unreadable text and for a time in the future.
bool is_timestamp_within_ms(const std::optional<std::string>& timestamp, std::int64_t limit_ms);

// The proxy context when an eBay account is connected, else
// kEbayNotConnectedMessage (or the failure met on the way).
Result<EbayProxyContext> ensure_ebay_connected(db::Pool& pool);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayOauthStatusResponse> =
    records::fields("EbayOauthStatusResponse",
                    records::field("connected", &ebay::api::EbayOauthStatusResponse::connected),
                    records::field("username", &ebay::api::EbayOauthStatusResponse::username),
                    records::field("ebay_user_id", &ebay::api::EbayOauthStatusResponse::ebay_user_id));
