#include "ebay/categories/browse_totals.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "common/hashing.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/browse_items.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_api_cache.hpp"

namespace kerbonix::ebay::categories {

namespace browse_totals_detail {

// Where a reply came from: the answer it gives may depend on it.
enum class ReplySource { fresh_cache, request, stale_cache };

// q and gtin after the page size; false when neither was added.
bool add_query_pairs(api::BrowseQueryPairs& pairs, std::string_view query, const std::optional<std::string>& gtin) {
  const std::string_view trimmed = trim_unicode_whitespace(query);
  const bool has_query = !trimmed.empty();
  if (has_query) pairs.emplace_back("q", std::string(trimmed));
  std::optional<std::string> digits = gtin ? api::normalize_gtin(*gtin) : std::nullopt;
  if (digits) {
    pairs.emplace_back("gtin", *digits);
    if (!has_query) pairs.emplace_back("q", *digits);
  }
  return has_query || digits;
}

// The cached payload as JSON; a payload that does not read counts as no entry
// (so a fresh request replaces it), and says so on standard error.
std::optional<Json> cached_reply(const std::optional<std::string>& payload, std::string_view cache_key) {
  if (!payload) return std::nullopt;
  auto parsed = records::parse_json_text(*payload);
  if (!parsed) {
    log_warn("A cached Browse reply ({}) could not be read and counts as stale: {}", cache_key,
             parsed.error().message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The request and cache steps both fetches share; `answer` turns a reply into
// the value, by where it came from.
template <class T, class Answer>
Result<T> cached_browse_search(db::Pool& pool, const services::HttpClient& client,
                               const api::EbayProxyContext& context, std::string_view marketplace_id,
                               std::string_view label, const api::BrowseQueryPairs& pairs,
                               std::string_view failure_label, Answer answer) {
  namespace pipeline = sources::pipeline;
  const std::string key = browse_cache_key(label, marketplace_id, context.sandbox, pairs);
  const auto fresh = TRY(pipeline::read_fresh_source_api_cache(pool, kBrowseCacheSource, key, pipeline::kEbayCacheMaxAge));
  if (auto reply = cached_reply(fresh, key)) return answer(*reply, ReplySource::fresh_cache);

  const auto response = TRY(client.send(api::build_browse_search_request(context, marketplace_id, pairs)));
  if (response.status >= 200 && response.status <= 299) {
    auto reply = records::parse_json_text(response.body);
    if (!reply) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kBrowseCacheSource, key, records::json_text(*reply)));
    return answer(*reply, ReplySource::request);
  }
  if (response.status == 429 || (response.status >= 500 && response.status <= 599)) {
    const auto stored = TRY(pipeline::read_source_api_cache(pool, kBrowseCacheSource, key));
    if (auto reply = cached_reply(stored, key)) return answer(*reply, ReplySource::stale_cache);
  }
  return fail(api::ebay_status_failure(failure_label, response));
}

}  // namespace browse_totals_detail

Result<api::BrowseQueryPairs> build_category_total_query_params(std::string_view query,
                                                                const std::optional<std::string>& gtin,
                                                                const std::optional<std::string>& category_id) {
  api::BrowseQueryPairs pairs{{"limit", "1"}};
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

std::string browse_cache_key(std::string_view label, std::string_view marketplace_id, bool sandbox,
                             const api::BrowseQueryPairs& pairs) {
  std::vector<std::string> parts{std::string(label), std::string(marketplace_id), sandbox ? "sandbox" : "prod"};
  for (const auto& [key, value] : pairs) parts.push_back(key + "=" + value);
  return common::sha256_hex_parts(std::span<const std::string>(parts));
}

std::optional<std::int64_t> read_json_total(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("total");
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > kMax ? kMax : value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

Result<std::int64_t> fetch_browse_category_total(db::Pool& pool, const services::HttpClient& client,
                                                 const api::EbayProxyContext& context, std::string_view marketplace_id,
                                                 std::string_view query, const std::optional<std::string>& gtin,
                                                 const std::optional<std::string>& category_id,
                                                 std::string_view label) {
  using browse_totals_detail::ReplySource;
  const api::BrowseQueryPairs pairs = TRY(build_category_total_query_params(query, gtin, category_id));
  return browse_totals_detail::cached_browse_search<std::int64_t>(
      pool, client, context, marketplace_id, label, pairs, "Browse API total check",
      [](const Json& reply, ReplySource source) -> Result<std::int64_t> {
        if (auto total = read_json_total(reply)) return *total;
        const std::string_view message = source == ReplySource::fresh_cache ? kCachedTotalMissingMessage
                                         : source == ReplySource::request   ? kReplyTotalMissingMessage
                                                                            : kStaleTotalMissingMessage;
        return fail(ErrorKind::remote, std::string(message));
      });
}

Result<BrowseCategorySample> fetch_category_browse_counts(db::Pool& pool, const services::HttpClient& client,
                                                          const api::EbayProxyContext& context,
                                                          std::string_view marketplace_id, std::string_view query,
                                                          const std::optional<std::string>& gtin) {
  using browse_totals_detail::ReplySource;
  const api::BrowseQueryPairs pairs = TRY(build_category_sample_query_params(query, gtin));
  return browse_totals_detail::cached_browse_search<BrowseCategorySample>(
      pool, client, context, marketplace_id, kCategoryBrowseCountsLabel, pairs, "Browse API search",
      [](const Json& reply, ReplySource) -> Result<BrowseCategorySample> { return count_item_summary_categories(reply); });
}

BrowseCategorySample count_item_summary_categories(const Json& reply) {
  BrowseCategorySample sample;
  if (!reply.is_object()) return sample;
  const auto items = reply.find("itemSummaries");
  if (items == reply.end() || !items->is_array()) return sample;
  for (const Json& item : *items) {
    auto id = api::read_item_category_id(item);
    if (!id) continue;
    api::CategoryBrowseCount& entry = sample.counts[std::move(*id)];
    ++entry.count;
    if (!entry.name) {
      const auto name = item.find("categoryName");
      if (name != item.end()) entry.name = api::extract_category_label(*name);
      if (!entry.name) {
        const auto categories = item.find("categories");
        if (categories != item.end() && categories->is_array() && !categories->empty()) {
          entry.name = api::extract_category_label(categories->front());
        }
      }
    }
    if (!entry.path) entry.path = api::read_item_category_path(item);
    ++sample.sampled_items;
  }
  return sample;
}

}  // namespace kerbonix::ebay::categories
