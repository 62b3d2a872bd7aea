#pragma once
// Two market signals of the live eBay listings, from the Browse item summary
// search through the application-scope proxy: how many listings answer a query
// (over all categories or within one), and in which categories the first 50
// of them sit. Both go through the Browse client's cached search request
// (ebay/api/browse_client): kept 6 hours under a key made of the label and
// the query (api::browse_search_cache_key), an older entry standing in after
// a 429 or 5xx answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/browse_request.hpp"
#include "ebay/api/category_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kCategoryBrowseCountsLabel = "category-browse-counts";
// The labels the category inference keys its totals with.
inline constexpr std::string_view kCategoryQueryTotalLabel = "category-query-total";
inline constexpr std::string_view kCategoryResultTotalLabel = "category-result-total";

inline constexpr std::string_view kTotalMissingCategoryMessage = "Category total check skipped: missing category ID.";
inline constexpr std::string_view kTotalMissingQueryMessage =
    "Category total check skipped: missing valid q or gtin parameter.";
inline constexpr std::string_view kSampleMissingQueryMessage =
    "Browse API category inference skipped: missing valid q or gtin parameter.";
inline constexpr std::string_view kCachedTotalMissingMessage = "Browse total cache missing total.";
inline constexpr std::string_view kReplyTotalMissingMessage = "Browse API total check response missing total.";
inline constexpr std::string_view kStaleTotalMissingMessage = "Browse total stale cache missing total.";

// The categories of one page of search results. The counts add up to
// sampled_items.
struct BrowseCategorySample {
  std::map<std::string, api::CategoryBrowseCount> counts;
  std::uint64_t sampled_items = 0;

  friend bool operator==(const BrowseCategorySample&, const BrowseCategorySample&) = default;
};

// limit 1, then category_ids (trimmed), q (trimmed), gtin (its digits, with q
// the same digits when there was no query).
Result<api::BrowseQueryPairs> build_category_total_query_params(std::string_view query,
                                                                const std::optional<std::string>& gtin,
                                                                const std::optional<std::string>& category_id);
// limit 50, then q and gtin as for a total.
Result<api::BrowseQueryPairs> build_category_sample_query_params(std::string_view query,
                                                                 const std::optional<std::string>& gtin);

// The reply's integer "total", a larger one than 2^63-1 capped there; none for
// any other value or no object.
std::optional<std::int64_t> read_json_total(const Json& reply);

// How many live listings answer the query on the marketplace, within the
// category when one is given.
Result<std::int64_t> fetch_browse_category_total(db::Pool& pool, const services::HttpClient& client,
                                                 const api::EbayProxyContext& context, std::string_view marketplace_id,
                                                 std::string_view query, const std::optional<std::string>& gtin,
                                                 const std::optional<std::string>& category_id,
                                                 std::string_view label);

// The categories of the first 50 listings that answer the query.
Result<BrowseCategorySample> fetch_category_browse_counts(db::Pool& pool, const services::HttpClient& client,
                                                          const api::EbayProxyContext& context,
                                                          std::string_view marketplace_id, std::string_view query,
                                                          const std::optional<std::string>& gtin);

// Groups the "itemSummaries" of a search reply by category; a summary without
// a category id is not counted.
BrowseCategorySample count_item_summary_categories(const Json& reply);

}  // namespace kerbonix::ebay::categories
