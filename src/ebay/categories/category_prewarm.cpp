#include "ebay/categories/category_prewarm.hpp"

#include <set>
#include <utility>

#include "core/utf8_text.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/categories/category_cache.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace category_prewarm_detail {

constexpr std::string_view kEbayKey = "ebay";

MarketplacePrewarmResult prewarm_ebay(AppState& state) {
  db::Pool& pool = *state.db;
  auto connected = services::read_setting_value(pool, api::kEbayConnectedKey);
  if (!connected) return new_marketplace_prewarm_result(kEbayKey, "error", connected.error().message);
  // Nothing to warm without an account: that is no failure of the prewarm.
  if (*connected != "true") return new_marketplace_prewarm_result(kEbayKey, "ok", std::nullopt);
  auto site_id = api::read_default_site_id(pool);
  if (!site_id) return new_marketplace_prewarm_result(kEbayKey, "error", site_id.error().message);
  // The warning of saved rows standing in for a failed refresh is for the
  // category screens, not for the prewarm.
  auto fresh = ensure_category_cache_fresh(state, *site_id, false);
  if (!fresh) return new_marketplace_prewarm_result(kEbayKey, "error", fresh.error().message);
  return new_marketplace_prewarm_result(kEbayKey, "ok", std::nullopt);
}

}  // namespace category_prewarm_detail

std::vector<std::string> normalize_prewarm_marketplaces(const std::optional<std::vector<std::string>>& marketplaces) {
  std::set<std::string> keys;
  if (marketplaces) {
    for (const auto& text : *marketplaces) {
      const std::string_view trimmed = trim_unicode_whitespace(text);
      if (!trimmed.empty()) keys.insert(ascii_lower(trimmed));
    }
  }
  if (keys.empty()) return {std::string(category_prewarm_detail::kEbayKey)};
  return {keys.begin(), keys.end()};
}

MarketplacePrewarmResult new_marketplace_prewarm_result(std::string_view marketplace, std::string_view status,
                                                                 std::optional<std::string> message) {
  return MarketplacePrewarmResult{std::string(marketplace), std::string(status), std::move(message)};
}

std::vector<MarketplacePrewarmResult> prewarm_marketplace_category_caches(
    AppState& state, const std::optional<std::vector<std::string>>& marketplaces) {
  std::vector<MarketplacePrewarmResult> results;
  for (const auto& key : normalize_prewarm_marketplaces(marketplaces)) {
    if (key != category_prewarm_detail::kEbayKey) {
      results.push_back(new_marketplace_prewarm_result(key, "unsupported", std::string(kPrewarmUnavailableMessage)));
      continue;
    }
    results.push_back(category_prewarm_detail::prewarm_ebay(state));
  }
  return results;
}

}  // namespace kerbonix::ebay::categories
