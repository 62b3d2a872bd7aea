#pragma once
// The seller's promoted-listings campaigns from eBay's Marketing API, paged
// through the cloud's user-scope proxy and mapped to campaign summaries.

#include <cstdint>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "ebay/api/promotion_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kListCampaignsLabel = "List campaigns";
inline constexpr std::string_view kListCampaignsUsageDetail = "ebay.user.marketing.list_campaigns";
inline constexpr std::int64_t kCampaignPageSize = 200;
// Paging stops here, so one fetch makes at most five requests.
inline constexpr std::int64_t kCampaignOffsetLimit = 1000;

// The summary of one element of a reply's `campaigns`; none when its trimmed
// `campaignId` is empty, missing or not a string.
std::optional<EbayCampaignSummary> campaign_summary_from_json(const Json& campaign);

// Every campaign, in eBay's order. A failed page fails the whole fetch and
// nothing gathered before it is kept.
Result<std::vector<EbayCampaignSummary>> fetch_ebay_campaigns(const services::HttpClient& client,
                                                              const EbayProxyContext& context);

}  // namespace kerbonix::ebay::api
