#pragma once
// The arithmetic of a listing's eBay results: which items count for the price
// statistics and in which currency, the statistics of a price series, the
// four suggested prices, and the field values that item details agree on.
// Pure; nothing is rounded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix::ebay::api {

// Count, min, max, mean, median, the mean after dropping floor(n/5) prices at
// each end, and the price at index round(0.6 × (n − 1)) of the sorted series.
// Prices that are not finite are left out (they have no place in an order of
// prices); no finite price gives count 0 and six nones. The input is untouched.
EbayResultStats compute_price_stats(const std::vector<double>& prices);

// Copies of the items whose currency equals `currency` byte for byte, in order.
std::vector<EbayResultItem> filter_items_by_currency(const std::vector<EbayResultItem>& items,
                                                     std::string_view currency);

// The four strategies in their fixed order, priced from the item-price statistics.
std::vector<EbayPricingStrategy> ebay_pricing_strategies(const EbayResultStats& item_price);

struct EbayResultPricing {
  EbayResultStatsBundle stats;
  std::vector<EbayPricingStrategy> strategies;
  std::optional<std::string> currency;  // none when there are no items
};

// The statistics of the results: the items in the listing currency (trimmed,
// may be empty) when there are any, else all items; stated in the listing
// currency when an item has it, else in the first counted item's.
EbayResultPricing price_ebay_results(const std::vector<EbayResultItem>& items, std::string_view listing_currency);

// Field values from item details: "title" and "description" of the first
// details, and per normalized item-specific key the comma-separated value that
// most details give (compared ignoring case and punctuation; the longer text
// wins a tie), written as first met.
EbayTextMap derive_result_fields(const std::vector<EbayBrowseItemDetails>& details);

}  // namespace kerbonix::ebay::api
