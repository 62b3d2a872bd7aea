#pragma once
// The most frequent catalog values of each item aspect for a search text
// and/or a category, from eBay's Catalog product summary search made for the
// connected seller. At most 5 values per aspect; kept in the settings for 24
// hours (6 when eBay named no aspect).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

// Aspect name (trimmed, case kept) to its values, most frequent first.
using CatalogAspectRefinements = std::map<std::string, std::vector<std::string>>;

inline constexpr std::string_view kCatalogRefinementsKeyPrefix = "ebay_catalog_aspect_refinements_";
inline constexpr std::string_view kCatalogRefinementsUsageDetail = "ebay.catalog.aspect_refinements";
inline constexpr std::string_view kCatalogProductSearchPath = "/commerce/catalog/v1_beta/product_summary/search";
inline constexpr std::size_t kCatalogValuesPerAspect = 5;
inline constexpr std::size_t kCatalogReplyQuoteChars = 240;
inline constexpr std::int64_t kCatalogRefinementsFreshSeconds = 86400;
inline constexpr std::int64_t kCatalogEmptyRefinementsFreshSeconds = 21600;

// One aspect value with its match count (absent counts as 0); `lower` is the
// trimmed value lower-cased.
struct CatalogValueCount {
  std::string value;
  std::string lower;
  std::int64_t count = 0;
};
// Most matches first, then by the lower-cased text.
bool catalog_value_count_before(const CatalogValueCount& a, const CatalogValueCount& b);

// The settings key of one (query, category, marketplace, environment): the
// query lower-cased and the category as used, empty when not used.
std::string catalog_refinements_cache_key(std::string_view used_query, std::string_view used_category,
                                          std::string_view marketplace_id, bool sandbox);

// The reply of the product summary search reduced to its aspects; an empty
// reply is no aspects.
Result<CatalogAspectRefinements> parse_catalog_aspect_refinements_reply(std::string_view reply);

Result<CatalogAspectRefinements> get_ebay_catalog_aspect_refinements(AppState& state, std::string_view query,
                                                                     const std::optional<std::string>& category_id,
                                                                     const std::optional<std::string>& marketplace_id,
                                                                     bool force_refresh);

}  // namespace kerbonix::ebay::categories
