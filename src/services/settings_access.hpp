#pragma once
// Reading, writing and removing settings. `cloud_app_token` lives in the
// credential store with the settings table as fallback; the retired credential
// keys are never kept.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::services {

// Credential keys of earlier versions: never read or kept locally any more, and
// their rows are deleted at every start.
inline constexpr std::array<std::string_view, 26> kLegacySecretSettingKeys = {
    "gemini_api_key",
    "bestbuy_api_key",
    "ebay_client_id",
    "ebay_client_secret",
    "discogs_consumer_key",
    "discogs_consumer_secret",
    "discogs_user_agent",
    "discogs_access_token",
    "discogs_access_token_secret",
    "discogs_request_token",
    "discogs_request_token_secret",
    "ebay_app_access_token",
    "ebay_app_access_token_expires_at",
    "ebay_access_token",
    "ebay_access_token_expires_at",
    "ebay_refresh_token",
    "ebay_refresh_token_expires_at",
    "wikipedia_client_id",
    "wikipedia_redirect_uri",
    "wikipedia_loopback_redirect_url",
    "wikipedia_access_token",
    "wikipedia_access_token_expires_at",
    "wikipedia_refresh_token",
    "wikipedia_refresh_token_expires_at",
    "wikipedia_oauth_state",
    "wikipedia_oauth_code_verifier",
};

// The settings row that marks a data folder where the credential store has
// already been found failing, so that standard error says so once.
inline constexpr std::string_view kSecureStoreFallbackNoticedKey = "secure_store_fallback_noticed";

// A line about a failing credential store (never a secret): a warning the
// first time for this data folder, a debug line afterwards. Without a keyring
// every start would otherwise repeat it above the command's own messages.
void report_secure_store_fallback(db::Pool& pool, std::string_view line);

Result<std::optional<std::string>> read_setting_value(db::Pool& pool, std::string_view key);
Result<void> write_setting_value(db::Pool& pool, std::string_view key, std::string_view value);
Result<void> delete_setting_value(db::Pool& pool, std::string_view key);
bool is_legacy_secret_setting_key(std::string_view key);

Result<std::optional<std::string>> select_setting_row_value(db::Pool& pool, std::string_view key);
Result<void> upsert_setting_row(db::Pool& pool, std::string_view key, std::string_view value);
Result<void> delete_setting_row(db::Pool& pool, std::string_view key);

// The same row writes on a caller's connection, for settings written together
// in one transaction. They bypass the credential store: never use them for
// `cloud_app_token` or a retired credential key.
db::DbResult<void> upsert_setting_row(db::Connection& conn, std::string_view key, std::string_view value,
                                      std::string_view updated_at);
db::DbResult<void> delete_setting_row(db::Connection& conn, std::string_view key);

}  // namespace kerbonix::services
