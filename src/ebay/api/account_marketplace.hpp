#pragma once
// The connected account's home marketplace, kept in two settings that the
// category, shipping and listing code read as their defaults. Asked of eBay's
// Identity API first and of the Trading GetUser call when that says nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "records/fields.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kDefaultMarketplaceIdKey = "ebay_default_marketplace_id";
inline constexpr std::string_view kDefaultSiteIdKey = "ebay_default_site_id";
inline constexpr std::string_view kMarketplaceSyncErrorKey = "ebay_marketplace_sync_error";
inline constexpr std::string_view kMarketplaceUnresolvedMessage = "Account marketplace could not be resolved.";
inline constexpr std::string_view kIdentityUsageDetail = "ebay.user.identity";
inline constexpr std::string_view kIdentityLookupLabel = "Identity API user lookup";

// The Identity API's user record; only the marketplace is read.
struct EbayIdentityResponse {
  std::optional<std::string> registration_marketplace_id;
};

// `ebay_default_site_id` as a signed decimal (an optional "+" or "-", digits
// only, no spaces, in range); 0 when missing or not such a number.
Result<std::int64_t> read_default_site_id(db::Pool& pool);

// "<label> failed (Ack=<ack>): " and the reply's error messages (each entry's
// LongMessage, else its ShortMessage) joined by " | "; with none, ends in ".".
std::string get_user_ack_failure(std::string_view label, const GetUserResponse& reply, std::string_view ack);

// The marketplace id (trimmed, upper-cased); none when both ways answered
// without one and nothing failed; else every failure met, joined by " | ".
Result<std::optional<std::string>> lookup_account_marketplace_id(db::Pool& pool,
                                                                 const services::HttpClientHandle& client,
                                                                 const EbayProxyContext& context);

// The first of RegistrationSite, Site and the registration country that
// names a marketplace.
std::optional<std::string> resolve_account_marketplace_id(const GetUserUser& user);

// Writes the id trimmed and upper-cased, and its Trading site id when it has
// one; a blank id writes nothing.
Result<void> store_default_marketplace(db::Pool& pool, std::string_view marketplace_id);

// Stores the trimmed text; an absent or blank text deletes the setting.
Result<void> record_marketplace_sync_error(db::Pool& pool, const std::optional<std::string>& error);

// The lookup, only while no default marketplace is stored. A failure is also
// left in the sync-error setting, where the user sees it.
Result<void> sync_account_marketplace_if_missing(db::Pool& pool, const services::HttpClientHandle& client,
                                                 const EbayProxyContext& context);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayIdentityResponse> = records::fields(
    "EbayIdentityResponse",
    records::field("registrationMarketplaceId", &ebay::api::EbayIdentityResponse::registration_marketplace_id));
