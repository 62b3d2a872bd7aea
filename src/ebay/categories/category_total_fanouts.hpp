#pragma once
// The eBay request fan-outs of the category suggestions: requests spawned on
// the task pool in chunks of 4, each chunk awaited in key order before the next
// starts, one answer per key in key order. The two Browse total fan-outs of an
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

#include "common/parallel.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "platform/runtime.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::size_t kCategoryFanoutChunk = 4;
inline constexpr std::string_view kFanoutTaskEndedPrefix = "The eBay request task ended abnormally: ";

// Runs `task(i)` for i in 0..count on the task pool, `chunk` at a time; a
// task that throws answers kFanoutTaskEndedPrefix and what it threw. Every
// spawned task is awaited before this returns, so `task` may borrow from the
// caller's frame.
template <class T, class Task>
std::vector<Result<T>> run_chunked_request_fanout(std::size_t count, Task&& task,
                                                  std::size_t chunk = kCategoryFanoutChunk) {
  std::vector<Result<T>> answers;
  answers.reserve(count);
  for (std::size_t start = 0; start < count; start += chunk) {
    const std::size_t end = std::min(count, start + chunk);
    std::vector<std::future<Result<T>>> running;
    running.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      auto packaged = std::make_shared<std::packaged_task<Result<T>()>>([&task, i] { return task(i); });
      running.push_back(packaged->get_future());
      platform::Runtime::global().spawn([packaged] { (*packaged)(); });
    }
    for (auto& future : running) {
      try {
        answers.push_back(future.get());
      } catch (...) {
        answers.push_back(fail(ErrorKind::internal, std::string(kFanoutTaskEndedPrefix) +
                                                        common::parallel_detail::describe(std::current_exception())));
      }
    }
  }
  return answers;
}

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
