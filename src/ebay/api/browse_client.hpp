#pragma once
// The Browse client of the comparable-listings lookups, behind the cloud's
// application-scope eBay proxy: the paged item summary search and the item
// request with its product data. Every successful answer is kept in the
// source API cache (source "ebay") for 6 hours; after a 429 or 5xx answer an
// older entry of any age stands in. A cached entry that is not JSON counts as
// no entry: it is fetched again and overwritten, and reported on standard
// error. The category lookups' Browse totals go through the same cached
// request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/browse_request.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kBrowseCacheSource = "ebay";
inline constexpr std::string_view kBrowseSearchCacheLabel = "browse-search";
inline constexpr std::string_view kBrowseItemCacheLabel = "browse-item";
inline constexpr std::string_view kBrowseSearchSkippedMessage =
    "Browse API search skipped: missing valid q, gtin, or category_ids parameter.";

// The marketplace the item lookups run on when no listing says otherwise.
inline constexpr std::string_view kLookupMarketplaceIdKey = "ebay_lookup_marketplace_id";
// `ebay_lookup_marketplace_id` trimmed and upper-cased when it is not blank,
// else EBAY_US.
Result<std::string> read_lookup_marketplace_id(db::Pool& pool);

// What a search gives: its items (first occurrence of each item id, page
// order), the largest page count a page's total gave, how many pages yielded
// items, and whether the page budget ran out while more pages were left.
struct EbayBrowseSearchOutcome {
  std::vector<EbayResultItem> items;
  std::optional<std::uint64_t> total_pages;
  std::uint64_t pages_fetched = 0;
  bool has_more = false;
};

// Everything a Browse request is sent and cached with. The pointers are
// borrowed from the caller (the pool and the HTTP client of AppState).
struct BrowseConnection {
  db::Pool* pool = nullptr;
  const services::HttpClient* client = nullptr;
  EbayProxyContext context;
  std::string marketplace_id;
};

// The label, the marketplace, "sandbox" or "prod", then "name=value" per pair
// as sent, hashed.
std::string browse_search_cache_key(std::string_view label, std::string_view marketplace_id, bool sandbox,
                                    const BrowseQueryPairs& pairs);
// "browse-item", "sandbox" or "prod", the marketplace, the trimmed item id,
// "PRODUCT", hashed.
std::string browse_item_cache_key(bool sandbox, std::string_view marketplace_id, std::string_view item_id);

// One search page's reply through the cache: fresh entry, else the request
// (stored on success), else for 429/5xx an entry of any age, else
// "<failure_label> failed (<status>): <body>".
Result<Json> cached_browse_search_reply(const BrowseConnection& connection, std::string_view cache_label,
                                        const BrowseQueryPairs& pairs, std::string_view failure_label);

// Where a cached reply came from, for callers whose messages name it.
enum class BrowseReplyOrigin { fresh_cache, request, stale_cache };
struct BrowseCachedReply {
  Json reply;
  BrowseReplyOrigin origin = BrowseReplyOrigin::request;
};
// cached_browse_search_reply, saying where the reply came from.
Result<BrowseCachedReply> cached_browse_search_reply_with_origin(const BrowseConnection& connection,
                                                                 std::string_view cache_label,
                                                                 const BrowseQueryPairs& pairs,
                                                                 std::string_view failure_label);

// The paged search of one query: at most `page_budget` pages (at least 1) of
// `page_size` items (1 for 0, at most 50).
Result<EbayBrowseSearchOutcome> search_ebay_browse(const BrowseConnection& connection, const EbayResultQuery& query,
                                                   std::uint64_t page_budget, std::uint64_t page_size);
// The raw item (fieldgroups=PRODUCT) through the cache; `item_id` is trimmed.
Result<Json> request_ebay_browse_item(const BrowseConnection& connection, std::string_view item_id);
// The item's details; a 404 for a legacy item number (6 or more digits)
// looks the item up by a search and answers it under eBay's own id.
Result<EbayBrowseItemDetails> fetch_ebay_browse_item(const BrowseConnection& connection, std::string_view item_id);

bool is_browse_item_not_found_error(std::string_view message);
// Equal after trimming, or a wanted legacy number (6 or more ASCII digits)
// contained in the candidate's id or URL.
bool browse_item_matches_id(std::string_view candidate_id, const std::optional<std::string>& candidate_url,
                            std::string_view wanted_id);

// The first item the wanted id matches (browse_item_matches_id on its id and
// URL); null when none does.
const EbayBrowseItemDetails* find_matching_browse_item(const std::vector<EbayBrowseItemDetails>& items,
                                                            std::string_view wanted_id);

}  // namespace kerbonix::ebay::api
