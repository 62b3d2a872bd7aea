#pragma once
// Warming the local category copies of the marketplaces the front end names,
// ahead of need. Only eBay has such a copy: for it the default site's copy is
// made fresh while an account is connected. Never fails as a whole: one entry
// per marketplace says how it went.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kPrewarmUnavailableMessage = "Marketplace category prewarm is not available.";

struct MarketplacePrewarmResult {
  std::string marketplace;  // the normalised key
  std::string status;       // "ok", "unsupported" or "error"
  std::optional<std::string> message;  // written as null when absent

  friend bool operator==(const MarketplacePrewarmResult&, const MarketplacePrewarmResult&) = default;
};

// Each text trimmed and its ASCII letters lower-cased, blank ones dropped, the
// rest in byte order without repeats; ["ebay"] when nothing is left.
std::vector<std::string> normalize_prewarm_marketplaces(const std::optional<std::vector<std::string>>& marketplaces);

MarketplacePrewarmResult new_marketplace_prewarm_result(std::string_view marketplace, std::string_view status,
                                                                 std::optional<std::string> message);

// One entry per normalised marketplace, in that order.
std::vector<MarketplacePrewarmResult> prewarm_marketplace_category_caches(
    AppState& state, const std::optional<std::vector<std::string>>& marketplaces);

}  // namespace kerbonix::ebay::categories

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::categories::MarketplacePrewarmResult> =
    records::fields("MarketplacePrewarmResult",
                    records::field("marketplace", &ebay::categories::MarketplacePrewarmResult::marketplace),
                    records::field("status", &ebay::categories::MarketplacePrewarmResult::status),
                    records::field("message", &ebay::categories::MarketplacePrewarmResult::message));
