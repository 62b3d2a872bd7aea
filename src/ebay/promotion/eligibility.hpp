#pragma once
// The seller's advertising eligibility per marketplace: eBay's answer kept for
// 24 hours in two settings (the answer and the time it was asked for), and the
// verdict on it for a general or a priority promotion.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/promotion_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {

inline constexpr std::string_view kAdEligibilityCachePrefix = "ebay_ad_eligibility_cache_";
inline constexpr std::string_view kAdEligibilityCheckedAtPrefix = "ebay_ad_eligibility_checked_at_";
inline constexpr std::int64_t kAdEligibilityFreshSeconds = 86'400;

struct AdEligibilityCacheKeys {
  std::string cache;
  std::string checked_at;
};
// The settings pair of the marketplace (trimmed).
AdEligibilityCacheKeys ad_eligibility_cache_keys(std::string_view marketplace_id);

// Upper-cased (ASCII), the text holds "PROMOTED_LISTINGS".
bool is_promoted_listings_program_text(std::string_view text);
// Upper-cased (ASCII), the text holds "ADVANCED" or "PRIORITY".
bool is_priority_campaign_text(std::string_view text);
// The entries whose program type passes the test, in their order.
std::vector<api::SellerEligibilityResponse> filter_promoted_listings_programs(
    const std::vector<api::SellerEligibilityResponse>& entries);
std::vector<api::SellerEligibilityResponse> filter_priority_programs(
    const std::vector<api::SellerEligibilityResponse>& entries);

struct AdEligibilityVerdict {
  bool eligible = false;
  std::optional<std::string> reason;  // of a not-eligible verdict, when eBay gave one
};
// None when the answer says nothing about promoted listings. For priority,
// the advanced or priority entries are judged when there are any, else all
// promoted-listings entries.
std::optional<AdEligibilityVerdict> evaluate_ad_eligibility(const api::SellerEligibilityMultiProgramResponse& answer,
                                                            bool priority);

// eBay's reason, or the fallback when it gave none.
std::string priority_promotion_ineligibility_reason(const std::optional<std::string>& reason);
std::string promotion_ineligibility_reason(const std::optional<std::string>& reason);
// "Promotions unavailable: <reason>" for a not-eligible verdict; a verdict
// of eligible, or none at all, passes.
Result<void> require_priority_promotion_eligibility(const std::optional<AdEligibilityVerdict>& verdict);
Result<void> require_promotion_eligibility(const std::optional<AdEligibilityVerdict>& verdict);

// The stored answer while it is at most 24 hours old (a time stamp in the
// future counts as fresh). A stored time or answer that can't be read counts
// as no answer, so eBay is asked again and the pair rewritten; only a failed
// settings read fails.
Result<std::optional<api::SellerEligibilityMultiProgramResponse>> read_cached_ad_eligibility(
    db::Pool& pool, std::string_view marketplace_id);

// The cached answer when fresh, else eBay's, which then replaces the cache
// (the answer first, then its time). A failed request leaves the cache as it was.
Result<api::SellerEligibilityMultiProgramResponse> load_ad_eligibility(db::Pool& pool,
                                                                       const services::HttpClient& client,
                                                                       const api::EbayProxyContext& context,
                                                                       std::string_view marketplace_id);

}  // namespace kerbonix::ebay::promotion
