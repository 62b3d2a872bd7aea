#pragma once
// The campaign list the front end shows, kept per eBay environment in the
// settings and served again for 15 minutes; when eBay cannot be reached an
// older stored list stands in for the failure.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/promotion_records.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kCampaignsCacheProductionKey = "ebay_campaigns_cache_production";
inline constexpr std::string_view kCampaignsCacheProductionCheckedAtKey = "ebay_campaigns_cache_production_checked_at";
inline constexpr std::string_view kCampaignsCacheSandboxKey = "ebay_campaigns_cache_sandbox";
inline constexpr std::string_view kCampaignsCacheSandboxCheckedAtKey = "ebay_campaigns_cache_sandbox_checked_at";
inline constexpr std::string_view kMarketingScopeGrantedKey = "ebay_marketing_scope_granted";
inline constexpr std::int64_t kCampaignsCacheFreshMs = 900'000;

// The stored list of that environment; none when there is none or, unless
// `ignore_age`, when it is older than 15 minutes or stamped in the future.
Result<std::optional<std::vector<EbayCampaignSummary>>> read_ebay_campaign_cache(db::Pool& pool, bool sandbox,
                                                                                 bool ignore_age);

// Deletes both environments' lists and times; a failed delete is passed over.
void clear_ebay_campaign_caches(db::Pool& pool);

// The connected seller's campaigns: empty at once when the sign-in lacks the
// marketing scope, else the fresh stored list or a new fetch that replaces it.
Result<std::vector<EbayCampaignSummary>> list_ebay_campaigns(db::Pool& pool, const services::HttpClient& client);

}  // namespace kerbonix::ebay::api
