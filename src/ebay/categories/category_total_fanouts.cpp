/*
 * Counts Browse listings for a category inference in two directions and pairs each count with the
 * key it was asked for. join_category_total_fanouts runs both at once: run_category_query_totals
 * goes to a runtime task while run_category_result_totals stays on the calling thread. Each sends
 * its requests through the chunked fan-out and hands the ordered answers to keyed. A failed count
 * stays in its entry as a failed Result, so it does not remove the counts beside it.
 */
#include "ebay/categories/category_total_fanouts.hpp"

#include <utility>

#include "ebay/categories/browse_totals.hpp"

namespace kerbonix::ebay::categories {

namespace category_total_fanouts_detail {

// Pairs by position: totals[i] has to be the answer for keys[i], so totals needs at least as many
// elements as keys. Repeated keys keep one entry each.
std::vector<CategoryTotalEntry> keyed(const std::vector<std::string>& keys, std::vector<Result<std::int64_t>> totals) {
  std::vector<CategoryTotalEntry> entries;
  entries.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], std::move(totals[i])});
  return entries;
}

}  // namespace category_total_fanouts_detail

std::vector<CategoryTotalEntry> run_category_query_totals(const std::vector<std::string>& marketplace_ids,
                                                          const CategoryTotalInputs& inputs) {
  auto totals = run_chunked_request_fanout<std::int64_t>(marketplace_ids.size(), [&](std::size_t i) {
    return fetch_browse_category_total(*inputs.pool, *inputs.client, inputs.context, marketplace_ids[i], inputs.query,
                                       inputs.gtin, std::nullopt, kCategoryQueryTotalLabel);
  });
  return category_total_fanouts_detail::keyed(marketplace_ids, std::move(totals));
}

std::vector<CategoryTotalEntry> run_category_result_totals(const std::vector<std::string>& category_ids,
                                                           const CategoryTotalInputs& inputs,
                                                           const std::map<std::string, std::string>& marketplaces,
                                                           std::string_view default_marketplace) {
  auto totals = run_chunked_request_fanout<std::int64_t>(category_ids.size(), [&](std::size_t i) {
    const auto found = marketplaces.find(category_ids[i]);
    // The view borrows from the map's string or from the caller's default, so both have to stay
    // unchanged until the fan-out returns.
    const std::string_view marketplace = found == marketplaces.end() ? default_marketplace : found->second;
    return fetch_browse_category_total(*inputs.pool, *inputs.client, inputs.context, marketplace, inputs.query,
                                       inputs.gtin, category_ids[i], kCategoryResultTotalLabel);
  });
  return category_total_fanouts_detail::keyed(category_ids, std::move(totals));
}

CategoryTotalFanouts join_category_total_fanouts(const std::vector<std::string>& marketplace_ids,
                                                 const std::vector<std::string>& category_ids,
                                                 const CategoryTotalInputs& inputs,
                                                 const std::map<std::string, std::string>& marketplaces,
                                                 std::string_view default_marketplace) {
  // The query totals on a task of their own, the result totals on this one;
  // the task is always waited for, since it borrows from this frame.
  auto query_side = std::make_shared<std::packaged_task<std::vector<CategoryTotalEntry>()>>(
      [&] { return run_category_query_totals(marketplace_ids, inputs); });
  auto query_future = query_side->get_future();
  // A packaged_task cannot be copied; holding it through a shared pointer keeps the lambda
  // copyable. Spawning before the result totals start is what makes the two sides overlap.
  platform::Runtime::global().spawn([query_side] { (*query_side)(); });

  CategoryTotalFanouts out;
  out.result_totals = run_category_result_totals(category_ids, inputs, marketplaces, default_marketplace);
  try {
    out.query_totals = query_future.get();
  } catch (...) {
    // get() rethrows what the query side threw. query_totals is still empty at that point, so
    // three marketplaces give three failed entries with the same message, and the result totals
    // are kept.
    const std::string message =
        std::string(kFanoutTaskEndedPrefix) + common::parallel_detail::describe(std::current_exception());
    for (const std::string& id : marketplace_ids) out.query_totals.push_back({id, fail(ErrorKind::internal, message)});
  }
  return out;
}

}  // namespace kerbonix::ebay::categories
