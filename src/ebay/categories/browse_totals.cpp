/*
 * Turns a search text and an optional GTIN into Browse search parameters, sends them through one
 * shared cached request, and reads either a listing total or a per-category count from the JSON
 * reply. Both fetch functions work the same way: a builder checks the input and makes the pairs,
 * the request helper gets a reply, and a small callback turns it into the result. Bad input ends
 * the call before the database pool or the HTTP client is used. The builders and reply readers
 * keep no state and do no I/O, so they can be called on their own.
 */
#include "ebay/categories/browse_totals.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"
#include "ebay/api/browse_client.hpp"
#include "ebay/api/browse_items.hpp"
#include "ebay/api/proxy_requests.hpp"

namespace kerbonix::ebay::categories {

namespace browse_totals_detail {

// q and gtin after the page size; false when neither was added.
bool add_query_pairs(api::BrowseQueryPairs& pairs, std::string_view query, const std::optional<std::string>& gtin) {
  const std::string_view trimmed = trim_unicode_whitespace(query);
  const bool has_query = !trimmed.empty();
  if (has_query) pairs.emplace_back("q", std::string(trimmed));
  // A GTIN that does not normalize counts as absent, so a query beside it still goes out alone,
  // and without a query the function returns false.
  std::optional<std::string> digits = gtin ? api::normalize_gtin(*gtin) : std::nullopt;
  if (digits) {
    pairs.emplace_back("gtin", *digits);
    // With a blank query the digits serve as both pairs; with a real query, q keeps the caller's
    // text and the digits appear only under gtin.
    if (!has_query) pairs.emplace_back("q", *digits);
  }
  return has_query || digits;
}

// The Browse layer's cached search request, on the caller's pool, client and
// proxy context.
template <class T, class Answer>
Result<T> cached_browse_search(db::Pool& pool, const services::HttpClient& client,
                               const api::EbayProxyContext& context, std::string_view marketplace_id,
                               std::string_view label, const api::BrowseQueryPairs& pairs,
                               std::string_view failure_label, Answer answer) {
  // The connection holds plain pointers to the pool and the client, so both must outlive this
  // call.
  const api::BrowseConnection connection{&pool, &client, context, std::string(marketplace_id)};
  // A failed request returns here, so the callback only ever sees a reply, along with where it
  // came from.
  auto reply = TRY(api::cached_browse_search_reply_with_origin(connection, label, pairs, failure_label));
  return answer(reply.reply, reply.origin);
}

}  // namespace browse_totals_detail

Result<api::BrowseQueryPairs> build_category_total_query_params(std::string_view query,
                                                                const std::optional<std::string>& gtin,
                                                                const std::optional<std::string>& category_id) {
  // One item per page is enough, since only the reply's "total" is read.
  api::BrowseQueryPairs pairs{{"limit", "1"}};
  // No category means a search over all categories, while a blank one is an error; treating it as
  // absent would pass off a total over everything as the total of one category.
  if (category_id) {
    const std::string_view trimmed = trim_unicode_whitespace(*category_id);
    if (trimmed.empty()) return fail(ErrorKind::invalid_input, std::string(kTotalMissingCategoryMessage));
    pairs.emplace_back("category_ids", std::string(trimmed));
  }
  if (!browse_totals_detail::add_query_pairs(pairs, query, gtin)) {
    return fail(ErrorKind::invalid_input, std::string(kTotalMissingQueryMessage));
  }
  return pairs;
}

Result<api::BrowseQueryPairs> build_category_sample_query_params(std::string_view query,
                                                                 const std::optional<std::string>& gtin) {
  api::BrowseQueryPairs pairs{{"limit", "50"}};
  if (!browse_totals_detail::add_query_pairs(pairs, query, gtin)) {
    return fail(ErrorKind::invalid_input, std::string(kSampleMissingQueryMessage));
  }
  return pairs;
}

std::optional<std::int64_t> read_json_total(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("total");
  if (it == reply.end()) return std::nullopt;
  // Unsigned values are tested first because the JSON library also reports them as integers, and
  // reading one above the signed range directly would wrap. So 9223372036854775808 comes back as
  // 9223372036854775807.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > kMax ? kMax : value);
  }
  // Reached by negative integers; a number written as 12.0 is a float and gives none.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

Result<std::int64_t> fetch_browse_category_total(db::Pool& pool, const services::HttpClient& client,
                                                 const api::EbayProxyContext& context, std::string_view marketplace_id,
                                                 std::string_view query, const std::optional<std::string>& gtin,
                                                 const std::optional<std::string>& category_id,
                                                 std::string_view label) {
  using api::BrowseReplyOrigin;
  const api::BrowseQueryPairs pairs = TRY(build_category_total_query_params(query, gtin, category_id));
  return browse_totals_detail::cached_browse_search<std::int64_t>(
      pool, client, context, marketplace_id, label, pairs, "Browse API total check",
      [](const Json& reply, BrowseReplyOrigin source) -> Result<std::int64_t> {
        if (auto total = read_json_total(reply)) return *total;
        // The message tells which source lacked the total; an origin that is neither the fresh
        // cache nor a request gets the stale-cache wording.
        const std::string_view message = source == BrowseReplyOrigin::fresh_cache ? kCachedTotalMissingMessage
                                         : source == BrowseReplyOrigin::request   ? kReplyTotalMissingMessage
                                                                            : kStaleTotalMissingMessage;
        return fail(ErrorKind::remote, std::string(message));
      });
}

Result<BrowseCategorySample> fetch_category_browse_counts(db::Pool& pool, const services::HttpClient& client,
                                                          const api::EbayProxyContext& context,
                                                          std::string_view marketplace_id, std::string_view query,
                                                          const std::optional<std::string>& gtin) {
  using api::BrowseReplyOrigin;
  const api::BrowseQueryPairs pairs = TRY(build_category_sample_query_params(query, gtin));
  // The origin is ignored here, and a reply without usable summaries succeeds with an empty
  // sample, unlike a missing total, which is an error.
  return browse_totals_detail::cached_browse_search<BrowseCategorySample>(
      pool, client, context, marketplace_id, kCategoryBrowseCountsLabel, pairs, "Browse API search",
      [](const Json& reply, BrowseReplyOrigin) -> Result<BrowseCategorySample> { return count_item_summary_categories(reply); });
}

BrowseCategorySample count_item_summary_categories(const Json& reply) {
  BrowseCategorySample sample;
  if (!reply.is_object()) return sample;
  const auto items = reply.find("itemSummaries");
  if (items == reply.end() || !items->is_array()) return sample;
  for (const Json& item : *items) {
    auto id = api::read_item_category_id(item);
    if (!id) continue;
    // The first item of a category creates its entry and later ones add to it.
    api::CategoryBrowseCount& entry = sample.counts[std::move(*id)];
    ++entry.count;
    // The first item that yields a label names the category: if item one has none and item two
    // does, item two's is kept and later ones are not read.
    if (!entry.name) {
      const auto name = item.find("categoryName");
      if (name != item.end()) entry.name = api::extract_category_label(*name);
      if (!entry.name) {
        const auto categories = item.find("categories");
        // The emptiness test must come before front(), which is undefined on an empty array.
        if (categories != item.end() && categories->is_array() && !categories->empty()) {
          entry.name = api::extract_category_label(categories->front());
        }
      }
    }
    if (!entry.path) entry.path = api::read_item_category_path(item);
    // Skipped items never get here: of 50 summaries with 3 lacking an id, this ends at 47, so
    // shares should be taken of this number and not of the page size.
    ++sample.sampled_items;
  }
  return sample;
}

}  // namespace kerbonix::ebay::categories
