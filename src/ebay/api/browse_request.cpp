/*
 * Builds the search request from the proxy context, the marketplace and the query pairs; it sends
 * nothing itself.
 */
#include "ebay/api/browse_request.hpp"

#include "common/url_text.hpp"
#include "ebay/api/proxy_requests.hpp"

namespace kerbonix::ebay::api {

services::HttpRequest build_browse_search_request(const EbayProxyContext& context, std::string_view marketplace_id,
                                                  const BrowseQueryPairs& pairs) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = build_ebay_app_base_url(context.integrations_base_url) + std::string(kBrowseItemSummarySearchPath);
  // The pairs keep their order and are encoded here, so callers pass raw values. Without pairs the
  // URL carries no bare "?".
  if (!pairs.empty()) request.url += "?" + common::form_url_encode_pairs(pairs);
  apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  request.set_header(kEbayMarketplaceHeader, marketplace_id);
  return request;
}

}  // namespace kerbonix::ebay::api
