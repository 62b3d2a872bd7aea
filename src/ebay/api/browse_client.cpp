#include "ebay/api/browse_client.hpp"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

#include "common/hashing.hpp"
#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/browse_items.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/settings_access.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "services/http_status.hpp"

namespace kerbonix::ebay::api {

namespace browse_client_detail {

namespace pipeline = sources::pipeline;

constexpr std::uint64_t kMaxPageSize = 50;
constexpr std::string_view kBrowseItemPath = "/buy/browse/v1/item/";
constexpr std::string_view kItemFieldGroups = "PRODUCT";
constexpr std::string_view kSearchFailureLabel = "Browse API search";
constexpr std::string_view kItemFailureLabel = "Browse API item";
// A legacy item number is at least this long; eBay's REST ids embed it.
constexpr std::size_t kLegacyItemNumberMinDigits = 6;
constexpr std::uint64_t kLegacyLookupPageSize = 25;

const char* environment_word(bool sandbox) { return sandbox ? "sandbox" : "prod"; }

bool is_legacy_item_number(std::string_view text) {
  return text.size() >= kLegacyItemNumberMinDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A stored payload as JSON. One that does not read is no entry: the caller
// asks again and overwrites it rather than failing until it ages out.
std::optional<Json> stored_reply(const std::optional<std::string>& payload, std::string_view cache_key) {
  if (!payload) return std::nullopt;
  auto parsed = records::parse_json_text(*payload);
  if (!parsed) {
    log_warn("A cached Browse reply ({}) could not be read and is fetched again: {}", cache_key,
             parsed.error().message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The cache steps every Browse request shares: a fresh entry, else the
// request (kept on success), else after a 429 or 5xx an entry of any age,
// else the status failure.
Result<BrowseCachedReply> cached_reply(const BrowseConnection& connection, const std::string& cache_key,
                                       const services::HttpRequest& request, std::string_view failure_label) {
  db::Pool& pool = *connection.pool;
  const auto fresh =
      TRY(pipeline::read_fresh_source_api_cache(pool, kBrowseCacheSource, cache_key, pipeline::kEbayCacheMaxAge));
  if (auto reply = stored_reply(fresh, cache_key)) return BrowseCachedReply{std::move(*reply), BrowseReplyOrigin::fresh_cache};

  const auto response = TRY(connection.client->send(request));
  if (response.status >= 200 && response.status <= 299) {
    auto reply = records::parse_json_text(response.body);
    if (!reply) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kBrowseCacheSource, cache_key, records::json_text(*reply)));
    return BrowseCachedReply{std::move(*reply), BrowseReplyOrigin::request};
  }
  if (services::is_transient_http_status(response.status)) {
    const auto stored = TRY(pipeline::read_source_api_cache(pool, kBrowseCacheSource, cache_key));
    if (auto reply = stored_reply(stored, cache_key)) {
      return BrowseCachedReply{std::move(*reply), BrowseReplyOrigin::stale_cache};
    }
  }
  return fail(ebay_status_failure(failure_label, response));
}

// The query of one search page in the order it is sent; none when it has
// nothing to search by.
std::optional<BrowseQueryPairs> search_page_pairs(const EbayResultQuery& query, std::uint64_t page_size,
                                                  std::uint64_t page_index) {
  BrowseQueryPairs pairs{{"limit", std::to_string(page_size)}};
  if (page_index > 0) pairs.emplace_back("offset", std::to_string(page_size * page_index));
  bool has_q = false;
  if (query.query) {
    const std::string_view text = trim_unicode_whitespace(*query.query);
    if (!text.empty()) {
      pairs.emplace_back("q", std::string(text));
      has_q = true;
    }
  }
  const std::optional<std::string> gtin = query.gtin ? normalize_gtin(*query.gtin) : std::nullopt;
  if (gtin) {
    pairs.emplace_back("gtin", *gtin);
    if (!has_q) pairs.emplace_back("q", *gtin);
  }
  bool has_category = false;
  if (query.category_id) {
    const std::string_view category = trim_unicode_whitespace(*query.category_id);
    if (!category.empty()) {
      pairs.emplace_back("category_ids", std::string(category));
      has_category = true;
    }
  }
  if (!has_category && !has_q && !gtin) return std::nullopt;
  return pairs;
}

// ceil(total / page size) of a reply whose "total" is a non-negative JSON
// integer; none for any other total.
std::optional<std::uint64_t> reply_page_count(const Json& reply, std::uint64_t page_size) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("total");
  if (it == reply.end()) return std::nullopt;
  std::uint64_t total = 0;
  if (it->is_number_unsigned()) {
    total = it->get<std::uint64_t>();
  } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    total = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  return total / page_size + (total % page_size != 0 ? 1 : 0);
}

std::vector<EbayResultItem> reply_items(const Json& reply) {
  if (!reply.is_object()) return {};
  const auto it = reply.find("itemSummaries");
  if (it == reply.end() || !it->is_array()) return {};
  return parse_browse_item_summaries(*it);
}

services::HttpRequest build_browse_item_request(const BrowseConnection& connection, std::string_view item_id) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = build_ebay_app_base_url(connection.context.integrations_base_url) + std::string(kBrowseItemPath) +
                common::percent_encode(item_id) + "?fieldgroups=" + std::string(kItemFieldGroups);
  apply_ebay_proxy_headers(request, connection.context.app_token, connection.context.sandbox);
  request.set_header(kEbayMarketplaceHeader, connection.marketplace_id);
  return request;
}

}  // namespace browse_client_detail

Result<std::string> read_lookup_marketplace_id(db::Pool& pool) {
  const auto stored = TRY(services::read_setting_value(pool, kLookupMarketplaceIdKey));
  return marketplace_id_or_default(records::upper_trimmed_optional_string(stored));
}

std::string browse_search_cache_key(std::string_view label, std::string_view marketplace_id, bool sandbox,
                                    const BrowseQueryPairs& pairs) {
  std::vector<std::string> parts{std::string(label), std::string(marketplace_id),
                                 browse_client_detail::environment_word(sandbox)};
  for (const auto& [name, value] : pairs) parts.push_back(name + "=" + value);
  return common::sha256_hex_parts(std::span<const std::string>(parts));
}

std::string browse_item_cache_key(bool sandbox, std::string_view marketplace_id, std::string_view item_id) {
  return common::sha256_hex_parts({kBrowseItemCacheLabel, browse_client_detail::environment_word(sandbox),
                                   marketplace_id, trim_unicode_whitespace(item_id),
                                   browse_client_detail::kItemFieldGroups});
}

Result<BrowseCachedReply> cached_browse_search_reply_with_origin(const BrowseConnection& connection,
                                                                 std::string_view cache_label,
                                                                 const BrowseQueryPairs& pairs,
                                                                 std::string_view failure_label) {
  const std::string key =
      browse_search_cache_key(cache_label, connection.marketplace_id, connection.context.sandbox, pairs);
  return browse_client_detail::cached_reply(
      connection, key, build_browse_search_request(connection.context, connection.marketplace_id, pairs),
      failure_label);
}

Result<Json> cached_browse_search_reply(const BrowseConnection& connection, std::string_view cache_label,
                                        const BrowseQueryPairs& pairs, std::string_view failure_label) {
  auto reply = TRY(cached_browse_search_reply_with_origin(connection, cache_label, pairs, failure_label));
  return std::move(reply.reply);
}

Result<EbayBrowseSearchOutcome> search_ebay_browse(const BrowseConnection& connection, const EbayResultQuery& query,
                                                   std::uint64_t page_budget, std::uint64_t page_size) {
  using namespace browse_client_detail;
  const std::uint64_t size = page_size == 0 ? 1 : std::min(page_size, kMaxPageSize);
  const std::uint64_t budget = std::max<std::uint64_t>(page_budget, 1);
  EbayBrowseSearchOutcome outcome;
  std::unordered_set<std::string> seen;
  for (std::uint64_t page = 0; page < budget; ++page) {
    auto pairs = search_page_pairs(query, size, page);
    if (!pairs) return fail(ErrorKind::invalid_input, std::string(kBrowseSearchSkippedMessage));
    const Json reply = TRY(cached_browse_search_reply(connection, kBrowseSearchCacheLabel, *pairs, kSearchFailureLabel));

    const std::optional<std::uint64_t> page_count = reply_page_count(reply, size);
    if (page_count) outcome.total_pages = std::max(outcome.total_pages.value_or(0), *page_count);
    std::vector<EbayResultItem> items = reply_items(reply);
    if (items.empty()) {
      outcome.has_more = false;
      break;
    }
    outcome.pages_fetched = page + 1;
    const std::size_t parsed = items.size();
    for (auto& item : items) {
      if (seen.insert(item.item_id).second) outcome.items.push_back(std::move(item));
    }
    const bool more = page_count ? page + 1 < *page_count : parsed >= size;
    outcome.has_more = more;
    if (!more) break;
  }
  return outcome;
}

Result<Json> request_ebay_browse_item(const BrowseConnection& connection, std::string_view item_id) {
  using namespace browse_client_detail;
  const std::string_view trimmed = trim_unicode_whitespace(item_id);
  const std::string key = browse_item_cache_key(connection.context.sandbox, connection.marketplace_id, trimmed);
  auto reply = TRY(cached_reply(connection, key, build_browse_item_request(connection, trimmed), kItemFailureLabel));
  return std::move(reply.reply);
}

Result<EbayBrowseItemDetails> fetch_ebay_browse_item(const BrowseConnection& connection, std::string_view item_id) {
  using namespace browse_client_detail;
  const std::string trimmed(trim_unicode_whitespace(item_id));
  auto item = request_ebay_browse_item(connection, trimmed);
  if (item) return parse_browse_item_details(trimmed, *item);

  Error failure = std::move(item.error());
  if (!is_browse_item_not_found_error(failure.message) || !is_legacy_item_number(trimmed)) return fail(std::move(failure));

  // eBay no longer knows the legacy number as an id: find the listing by a
  // search and ask for it under the id eBay gives it now.
  const EbayResultQuery lookup{"item_id", trimmed, std::nullopt, std::nullopt};
  const EbayBrowseSearchOutcome found = TRY(search_ebay_browse(connection, lookup, 1, kLegacyLookupPageSize));
  const auto match = std::find_if(found.items.begin(), found.items.end(), [&](const EbayResultItem& candidate) {
    return browse_item_matches_id(candidate.item_id, candidate.item_url, trimmed);
  });
  if (match == found.items.end()) return fail(std::move(failure));
  const std::string ebay_id(trim_unicode_whitespace(match->item_id));
  if (ebay_id.empty()) return fail(std::move(failure));
  const Json value = TRY(request_ebay_browse_item(connection, ebay_id));
  return parse_browse_item_details(ebay_id, value);
}

bool is_browse_item_not_found_error(std::string_view message) {
  const std::string lowered = ascii_lower(message);
  return lowered.find("browse api item failed (404") != std::string::npos ||
         lowered.find("\"errorid\":11001") != std::string::npos ||
         lowered.find("item id was not found") != std::string::npos;
}

bool browse_item_matches_id(std::string_view candidate_id, const std::optional<std::string>& candidate_url,
                            std::string_view wanted_id) {
  const std::string_view wanted = trim_unicode_whitespace(wanted_id);
  if (wanted.empty()) return false;
  const std::string_view candidate = trim_unicode_whitespace(candidate_id);
  if (candidate == wanted) return true;
  if (!browse_client_detail::is_legacy_item_number(wanted)) return false;
  if (candidate.find(wanted) != std::string_view::npos) return true;
  return candidate_url && candidate_url->find(wanted) != std::string::npos;
}

const EbayBrowseItemDetails* find_matching_browse_item(const std::vector<EbayBrowseItemDetails>& items,
                                                       std::string_view wanted_id) {
  for (const auto& item : items) {
    if (browse_item_matches_id(item.item_id, item.item_url, wanted_id)) return &item;
  }
  return nullptr;
}

}  // namespace kerbonix::ebay::api
