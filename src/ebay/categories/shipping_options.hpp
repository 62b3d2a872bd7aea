#pragma once
// The shipping services and package kinds eBay offers on a site, asked of
// GeteBayDetails and kept for 7 days in the settings as the list the front end
// gets. A list stored by an older program (without the member its entries now
// carry) is asked for again, and only stands in when eBay cannot be reached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/shipping_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kShippingServicesKeyPrefix = "ebay_shipping_services_";
inline constexpr std::string_view kShippingPackagesKeyPrefix = "ebay_shipping_packages_";

// The services a listing can be given (those valid for the selling flow),
// ordered by description ignoring case, then by code.
Result<std::vector<api::EbayShippingService>> get_ebay_shipping_services(AppState& state,
                                                                         std::optional<std::int64_t> site_id,
                                                                         bool force_refresh);
// Every package kind, in the same order.
Result<std::vector<api::EbayShippingPackage>> get_ebay_shipping_packages(AppState& state,
                                                                         std::optional<std::int64_t> site_id,
                                                                         bool force_refresh);

}  // namespace kerbonix::ebay::categories
