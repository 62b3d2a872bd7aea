#pragma once
// The Browse item summary search as the cloud's application-scope eBay proxy
// takes it: the URL with its query, the proxy headers and the marketplace the
// search runs on. Reading the answer is the caller's.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kEbayMarketplaceHeader = "X-EBAY-C-MARKETPLACE-ID";
inline constexpr std::string_view kBrowseItemSummarySearchPath = "/buy/browse/v1/item_summary/search";

// Query pairs in the order they are sent.
using BrowseQueryPairs = std::vector<std::pair<std::string, std::string>>;

// GET <app proxy>/buy/browse/v1/item_summary/search?<pairs, form-encoded>,
// with the proxy headers and X-EBAY-C-MARKETPLACE-ID.
services::HttpRequest build_browse_search_request(const EbayProxyContext& context, std::string_view marketplace_id,
                                                  const BrowseQueryPairs& pairs);

}  // namespace kerbonix::ebay::api
