#pragma once
// The Marketing and Account calls of the promotion engine, through the cloud's
// user-scope eBay proxy: campaigns, ads, bids, budgets and the seller's
// advertising eligibility. Each call sends one request with the shared client
// and answers its value or one message; nothing is stored and nothing retried
// here (the engine and the promotion jobs decide).

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "ebay/api/promotion_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {

// The id a creation answer names in its Location header: the last path
// segment, the query cut off and trailing '/' removed; none when blank.
std::optional<std::string> resource_id_from_location(std::string_view location);

// One digit after the point (5 gives "5.0"): every bidPercentage.
std::string format_percent_value(double value);
// Two digits after the point (1.5 gives "1.50"): every money amount.
std::string format_money_value(double value);
// Now in UTC, whole seconds and "Z": a new campaign's startDate.
std::string rfc3339_now_seconds();

// The failures a bulk answer by listing id reports, joined with "; "; none
// when every entry passed (or the answer has no `responses` list).
std::optional<std::string> collect_bulk_ad_errors(const Json& answer);

// Whether the message says eBay's Marketing API does not know the listing
// yet: eBay's error 35048 in its copied JSON error body, or "listing id" with
// "invalid" or "has ended". Such failures are retried a while after
// publishing, since a new listing takes time to reach the Marketing API.
bool is_listing_not_ready_error(std::string_view message);

// "DYNAMIC", or "FIXED" with a bid percentage.
struct AdRateStrategy {
  std::string strategy;
  std::optional<double> bid_percentage;
};

// The listing's ad in the campaign; answers the new ad id ("Missing ad ID."
// when the answer's Location names none).
Result<std::string> create_promoted_ad(const services::HttpClient& client, const api::EbayProxyContext& context,
                                       std::string_view campaign_id, std::string_view item_id,
                                       std::optional<double> bid_percentage);
// Sets the status of the listing's ad in the campaign ("ACTIVE", "ARCHIVED").
Result<void> update_promoted_ad_status(const services::HttpClient& client, const api::EbayProxyContext& context,
                                       std::string_view campaign_id, std::string_view item_id,
                                       std::string_view status);

// The names of the listing's own campaigns, unique among the seller's
// campaigns on eBay: "Kerbonix <listing id> General" and "… Priority".
std::string general_campaign_name(std::string_view listing_id);
std::string priority_campaign_name(std::string_view listing_id);

// The listing's own cost-per-sale campaign, named general_campaign_name;
// answers its id ("Missing campaign ID." without one; a sentence about the
// cloud's answer for one that is not letters, digits, '-' and '_' alone).
Result<std::string> create_general_campaign(const services::HttpClient& client, const api::EbayProxyContext& context,
                                            std::string_view listing_id, std::string_view marketplace_id,
                                            const AdRateStrategy& rate);
Result<void> update_ad_rate_strategy(const services::HttpClient& client, const api::EbayProxyContext& context,
                                     std::string_view campaign_id, const AdRateStrategy& rate);
Result<void> update_ad_bid(const services::HttpClient& client, const api::EbayProxyContext& context,
                           std::string_view campaign_id, std::string_view item_id, double bid_percentage);
Result<void> delete_general_ad(const services::HttpClient& client, const api::EbayProxyContext& context,
                               std::string_view campaign_id, std::string_view item_id);

// The listing's own cost-per-click campaign, named priority_campaign_name.
struct PriorityCampaignMoney {
  std::string currency;
  double daily_budget = 0.0;
  double max_cpc = 0.0;
};
Result<std::string> create_priority_campaign(const services::HttpClient& client, const api::EbayProxyContext& context,
                                             std::string_view listing_id, std::string_view marketplace_id,
                                             const PriorityCampaignMoney& money);
Result<void> update_campaign_budget(const services::HttpClient& client, const api::EbayProxyContext& context,
                                    std::string_view campaign_id, const PriorityCampaignMoney& money);
Result<void> update_bidding_strategy(const services::HttpClient& client, const api::EbayProxyContext& context,
                                     std::string_view campaign_id, const PriorityCampaignMoney& money);

// A campaign as eBay's look-up by name describes it: `campaignId`,
// `campaignName`, `fundingStrategy.fundingModel` and `campaignStatus`, as
// eBay wrote them (an absent text is empty).
struct FoundCampaign {
  std::string campaign_id;
  std::string campaign_name;
  std::string funding_model;
  std::string status;
};

// eBay's own look-up of the seller's campaign of exactly this name; none when
// eBay answers that it has none (404). A campaign id that is not letters,
// digits, '-' and '_' alone is refused as in a creation answer.
Result<std::optional<FoundCampaign>> find_campaign_by_name(const services::HttpClient& client,
                                                           const api::EbayProxyContext& context,
                                                           std::string_view campaign_name);

// The id of the listing's ad in the campaign, from eBay's ads of that
// campaign filtered by the listing: the first whose `listingId` is the item id
// and whose `adId` is not blank; none when eBay lists no such ad.
Result<std::optional<std::string>> find_listing_ad(const services::HttpClient& client,
                                                   const api::EbayProxyContext& context,
                                                   std::string_view campaign_id, std::string_view item_id);

// The seller's advertising eligibility on the marketplace, as the Account API
// answers it.
Result<api::SellerEligibilityMultiProgramResponse> fetch_advertising_eligibility(
    const services::HttpClient& client, const api::EbayProxyContext& context, std::string_view marketplace_id);

}  // namespace kerbonix::ebay::promotion
