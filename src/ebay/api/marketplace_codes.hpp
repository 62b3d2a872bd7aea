#pragma once
// eBay marketplace ids from the free-text site, country or marketplace names
// that eBay account records carry.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::ebay::api {

// "EBAY_" and two letters for a known country or site name ("United States",
// "u.s.a.", "GB", "Germany" …), the text itself upper-cased and trimmed when it
// already names an eBay marketplace ("ebay_us"), and none otherwise.
std::optional<std::string> normalize_marketplace_code(std::optional<std::string_view> text);

// The marketplace every eBay lookup falls back to once the caller's own
// sources (argument, listing, settings) named none.
inline constexpr std::string_view kFallbackMarketplaceId = "EBAY_US";

// The marketplace the caller found, else the fallback.
std::string marketplace_id_or_default(std::optional<std::string> found);

}  // namespace kerbonix::ebay::api
