/*
 * Looks up one eBay item in two ways: one requests it from eBay, the other reads only the local
 * cache and never sends a request. Both trim the id and use the lookup marketplace setting. A
 * blank id is an error for the first and simply no item for the second.
 */
#include "ebay/results/browse_item_lookup.hpp"

#include <string>
#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/browse_client.hpp"
#include "ebay/api/browse_items.hpp"
#include "ebay/api/proxy_context.hpp"
#include "records/decode.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"

namespace kerbonix::ebay::results {

Result<api::EbayBrowseItemDetails> get_ebay_browse_item(AppState& state, std::string_view item_id) {
  const std::string_view trimmed = trim_unicode_whitespace(item_id);
  if (trimmed.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingEbayItemIdMessage));
  db::Pool& pool = *state.db;
  api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  std::string marketplace = TRY(api::read_lookup_marketplace_id(pool));
  const services::HttpClientHandle client = services::shared_http_client();
  // The connection holds plain pointers, so `client` stays a local of its own to keep the HTTP
  // client alive until the fetch has returned.
  const api::BrowseConnection connection{&pool, client.get(), std::move(context), std::move(marketplace)};
  return api::fetch_ebay_browse_item(connection, trimmed);
}

Result<std::optional<api::EbayBrowseItemDetails>> get_cached_ebay_browse_item(AppState& state,
                                                                              std::string_view item_id) {
  namespace pipeline = sources::pipeline;
  const std::string trimmed(trim_unicode_whitespace(item_id));
  if (trimmed.empty()) return std::nullopt;
  db::Pool& pool = *state.db;
  const bool sandbox = TRY(api::read_ebay_sandbox_setting(pool));
  const std::string marketplace = TRY(api::read_lookup_marketplace_id(pool));
  // Environment, marketplace and id all go into the key, so after a change of either setting an
  // entry stored under the old one is not found.
  const std::string key = api::browse_item_cache_key(sandbox, marketplace, trimmed);
  const auto payload =
      TRY(pipeline::read_fresh_source_api_cache(pool, api::kBrowseCacheSource, key, pipeline::kEbayCacheMaxAge));
  // No entry, or one older than the maximum age, is a normal empty answer, whereas a failed read
  // is an error.
  if (!payload) return std::nullopt;
  auto value = records::parse_json_text(*payload);
  if (!value) {
    // The next fetch of the item replaces it; until then there is nothing to show.
    log_warn("The cached eBay item {} could not be read and is not shown: {}", trimmed, value.error().message);
    return std::nullopt;
  }
  return api::parse_browse_item_details(trimmed, *value);
}

}  // namespace kerbonix::ebay::results
