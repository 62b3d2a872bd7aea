#pragma once
// The eBay request fan-outs of the category suggestions, through the chunked
// fan-out of ebay/api (4 at a time, answers in key order). The two Browse total fan-outs of an
// inference (per marketplace without category, per candidate category) run
// side by side, so at most 8 of its total requests are out at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/request_fanout.hpp"
#include "platform/runtime.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::size_t kCategoryFanoutChunk = api::kRequestFanoutChunk;
using api::kFanoutTaskEndedPrefix;
using api::run_chunked_request_fanout;

// What every total request of one inference shares.
struct CategoryTotalInputs {
  api::EbayProxyContext context;
  std::string query;                // the counting query
  std::optional<std::string> gtin;  // the counting GTIN
  db::Pool* pool = nullptr;
  const services::HttpClient* client = nullptr;
};

// One count of a fan-out, keyed by the marketplace or category it was run for.
struct CategoryTotalEntry {
  std::string key;
  Result<std::int64_t> total;
};

// Listings of the query (and GTIN) per marketplace, without category filter.
std::vector<CategoryTotalEntry> run_category_query_totals(const std::vector<std::string>& marketplace_ids,
                                                          const CategoryTotalInputs& inputs);

// Listings of the query (and GTIN) within each category, counted on the
// category's marketplace (the default one when the map names none).
std::vector<CategoryTotalEntry> run_category_result_totals(const std::vector<std::string>& category_ids,
                                                           const CategoryTotalInputs& inputs,
                                                           const std::map<std::string, std::string>& marketplaces,
                                                           std::string_view default_marketplace);

struct CategoryTotalFanouts {
  std::vector<CategoryTotalEntry> query_totals;
  std::vector<CategoryTotalEntry> result_totals;
};

// Both fan-outs at once; answers when both have ended.
CategoryTotalFanouts join_category_total_fanouts(const std::vector<std::string>& marketplace_ids,
                                                 const std::vector<std::string>& category_ids,
                                                 const CategoryTotalInputs& inputs,
                                                 const std::map<std::string, std::string>& marketplaces,
                                                 std::string_view default_marketplace);

}  // namespace kerbonix::ebay::categories
