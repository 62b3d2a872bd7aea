#pragma once
// Brings a published listing's eBay promotion in line with its settings: its
// own general (cost-per-sale) and priority (cost-per-click) campaigns, its ad
// in each, their rate, bid, budget and status, and the four eBay ids stored on
// the listing. Only this engine writes those ids and, after a change, drops
// the cached campaign lists.

#include <string_view>

#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "listings/listing.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::promotion {

inline constexpr std::string_view kMissingMarketplaceMessage = "Missing marketplace ID for promotions.";
inline constexpr std::string_view kMissingCurrencyMessage = "Missing currency for promotions.";
inline constexpr std::string_view kInvalidGeneralRateMessage =
    "The general promotion's ad rate must be a percentage above 0 and at most 100. Enter another rate for the "
    "listing's general promotion.";
inline constexpr std::string_view kMarketingScopeMessage =
    "Promotions need refreshed eBay authorization. Reconnect eBay in Settings to enable marketing scope.";

// Whether either promotion is on or any of the four eBay ids is stored: a
// listing without is left alone, without a request.
bool has_promotion_work(const listings::Listing& listing);

// One run for the listing. An item id that is blank after trimming succeeds at
// once, and so does one that is not the listing's item as stored (trimmed)
// when the run takes the lock: the listing holds another item by then. The run holds the listing's promotion lock (AppState::promotion_locks)
// across its Marketing calls and works from the promotion columns as stored
// under it, so a second run for the listing waits and then finds the ids the
// first one stored. A campaign or ad eBay made whose id was never stored (its
// answer was lost) is found by eBay's look-ups, by the campaign's name and by
// the listing, and never made twice. A failure carries one message; what was
// done before it stays done (ids already stored stay stored).
Result<void> apply_listing_promotion(const AppState& state, const api::EbayProxyContext& context,
                                     const listings::Listing& listing, const services::HttpClient& client,
                                     std::string_view item_id);

}  // namespace kerbonix::ebay::promotion
