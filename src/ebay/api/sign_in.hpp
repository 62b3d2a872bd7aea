#pragma once
// Connecting an eBay account through the cloud. The cloud runs eBay's
// authorisation flows and keeps what they yield; the program only asks it to
// start a flow (the front end opens the address it answers), later asks it to
// finish the flow, and then identifies the account with a GetUser call. No
// eBay token, code or flow state is kept here.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_context.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::api {

// One sign-in flow: the word in its cloud paths and its name in messages.
struct EbaySignInFlow {
  std::string_view path_word;
  std::string_view label;
};
inline constexpr EbaySignInFlow kEbayOauthFlow{"oauth", "connection"};
inline constexpr EbaySignInFlow kEbayAuthnauthFlow{"authnauth", "status updates"};

inline constexpr std::string_view kMissingAuthorizationCodeMessage = "Missing eBay authorization code.";
inline constexpr std::string_view kUnsafeAuthorizeUrlMessage =
    "The cloud service returned an unsafe eBay sign-in address, so it was not opened. Check the cloud service "
    "address in Settings and try again.";

// eBay tokens that older versions kept locally; they are only ever deleted.
inline constexpr std::array<std::string_view, 4> kLegacyEbayTokenKeys = {
    "ebay_access_token", "ebay_access_token_expires_at", "ebay_refresh_token", "ebay_refresh_token_expires_at"};

// Asks the cloud to start the flow and answers its authorize address exactly
// as received. An address that, trimmed, is not https (or http on loopback) or
// carries a user name or password is refused with kUnsafeAuthorizeUrlMessage.
Result<std::string> request_ebay_authorize_url(db::Pool& pool, std::string_view path_word, std::string_view label);

// Finishes the OAuth flow with the code eBay handed back: the marketing scope
// is then granted, the campaign caches emptied and the account identified.
Result<void> exchange_ebay_code(db::Pool& pool, platform::AppHandle& app, std::string_view code);

// Finishes the Auth'n'Auth flow and identifies the account; the marketing
// scope and the campaign caches stay as they were.
Result<void> finish_ebay_authnauth(db::Pool& pool, platform::AppHandle& app);

// The identity a GetUser answer established, source "trading_api": connected,
// "verified" with the UserID as name and id, or "unknown" clearing both.
EbayIdentityUpdate trading_api_identity_update(db::Pool& pool, const std::optional<std::string>& user_id,
                                               std::string checked_at);

// After a finished flow: records who the account is (a GetUser call; any
// failure there only leaves it unresolved), deletes the legacy tokens, fills
// the default marketplace when none is set and announces the change. Only a
// failed announcement fails it.
Result<void> complete_ebay_sign_in(const EbayProxyContext& context, db::Pool& pool, platform::AppHandle& app);

}  // namespace kerbonix::ebay::api
