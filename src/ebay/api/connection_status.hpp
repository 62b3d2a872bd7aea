#pragma once
// Keeping the local record of the eBay connection in step with the cloud:
// asking it whether an account is connected, dropping the connection, and
// proving it end to end with a GetUser call. Each records the identity state
// that the connection check trusts for the next ten minutes.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/fields.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::api {

// What the auth test established. No eBay token is held locally, so
// `access_token_expires_at` is always null.
struct EbayAuthStatus {
  std::optional<bool> connected;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> identity_state;
  std::optional<std::string> identity_source;
  std::optional<std::string> identity_checked_at;
  std::optional<std::string> access_token_expires_at;
  bool sandbox = true;
};

// Asks the cloud and records its answer; true when an account is connected.
// 401 and 403 mean disconnected. Any other failure status is no failure: the
// state turns "stale", the stored connection stands and is answered.
Result<bool> refresh_ebay_connection_status(db::Pool& pool, platform::AppHandle& app);

// Clears the local record of the connection (also without a cloud token) and
// announces it; with a cloud token the cloud is asked first to drop it, and a
// refusal or a failed request then fails, after the local clear, so the user
// tries again rather than being quietly reconnected by the next check.
Result<void> ebay_disconnect(db::Pool& pool, platform::AppHandle& app);

// A GetUser call made with the seller's account; its UserID, or its absence,
// is recorded as the identity.
Result<EbayAuthStatus> test_ebay_auth(db::Pool& pool);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayAuthStatus> = records::fields(
    "EbayAuthStatus", records::field("connected", &ebay::api::EbayAuthStatus::connected),
    records::field("username", &ebay::api::EbayAuthStatus::username),
    records::field("user_id", &ebay::api::EbayAuthStatus::user_id),
    records::field("identity_state", &ebay::api::EbayAuthStatus::identity_state),
    records::field("identity_source", &ebay::api::EbayAuthStatus::identity_source),
    records::field("identity_checked_at", &ebay::api::EbayAuthStatus::identity_checked_at),
    records::field("access_token_expires_at", &ebay::api::EbayAuthStatus::access_token_expires_at),
    records::field("sandbox", &ebay::api::EbayAuthStatus::sandbox));
