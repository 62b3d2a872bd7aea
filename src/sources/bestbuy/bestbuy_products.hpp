#pragma once
// The Best Buy products catalogue, asked through the cloud's integrations
// proxy under "bestbuy/v1/products": a filtered, paged product query and a
// single product by SKU, both behind the "bestbuy" rows of source_api_cache
// (fresh for a day; on 429 or 5xx a stored answer of any age stands in). Also
// the keyword filter helpers, the catalogue search behind `bestbuy_search` and
// the choice of how well an answer matches a lookup.
//
//   auto access = TRY(services::require_cloud_integrations_access(pool));
//   Json page = TRY(send_bestbuy_products_request(pool, services::shared_http_client(), access.base_url,
//                                                 access.token, build_bestbuy_keyword_filter("usb hub"),
//                                                 std::nullopt, 10, false));
//   std::vector<BestBuyProduct> products = parse_bestbuy_products(page["products"]);
//
// A reply outside 200 to 299 fails with "Best Buy request failed (<status
// text>): <body>" (the SKU form: "Best Buy lookup failed (…"), an Error of
// kind remote whose code is the HTTP status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "services/http_client.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"

namespace kerbonix::sources::bestbuy {

inline constexpr std::string_view kBestBuyCacheSource = "bestbuy";
inline constexpr std::string_view kBestBuyUsageAction = "bestbuy.request";
// The members every request asks the catalogue to return; a part of every cache key.
inline constexpr std::string_view kBestBuyShowList =
    "sku,name,url,upc,modelNumber,manufacturer,shortDescription,longDescription,categoryPath.id,"
    "categoryPath.name,image,thumbnailImage,customerReviewAverage,customerReviewCount";

// The cache keys of the two request forms.
std::string bestbuy_products_cache_key(std::string_view filter, std::optional<std::int64_t> page,
                                       std::optional<std::int64_t> page_size);
std::string bestbuy_sku_cache_key(std::int64_t sku);

// The request URLs (before URL parsing): the base without trailing "/", then
// "/bestbuy/v1/products(<filter>)?format=json&show=…[&pageSize=N][&page=N]"
// (page and page size only when above 0), or "/bestbuy/v1/products/<sku>.json?show=…".
std::string bestbuy_products_url(std::string_view base_url, std::string_view filter,
                                 std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);
std::string bestbuy_sku_url(std::string_view base_url, std::int64_t sku);

// The GET of either form: "Authorization" with the token, the two client
// identification headers, then "X-Usage-Action" "bestbuy.request", in that order.
services::HttpRequest bestbuy_get_request(std::string url, std::string_view token);

// One products query: the whole answer body as a JSON value. `fresh` skips
// the fresh cache and the stale stand-in.
Result<Json> send_bestbuy_products_request(db::Pool& pool, const services::HttpClientHandle& client,
                                           std::string_view base_url, std::string_view token,
                                           std::string_view filter, std::optional<std::int64_t> page,
                                           std::optional<std::int64_t> page_size, bool fresh);
// One product by SKU: the product object as the catalogue gives it.
Result<Json> send_bestbuy_sku_request(db::Pool& pool, const services::HttpClientHandle& client,
                                      std::string_view base_url, std::string_view token, std::int64_t sku);

// "search=" and the percent-encoded word.
std::string format_search_term_param(std::string_view word);
// The words of `text` (split on white space) as search terms joined with "&";
// empty without words.
std::string build_bestbuy_keyword_filter(std::string_view text);
// Every character but ASCII letters and digits becomes a space; the words are
// then joined with single spaces.
std::string alphanumeric_or_space(std::string_view text);

// The catalogue search of `bestbuy_search`: a query with fewer than two
// useful characters answers an empty page without any I/O; otherwise it
// needs a connected cloud account.
Result<BestBuySearchResponse> search_bestbuy_catalogue(db::Pool& pool, const services::HttpClientHandle& client,
                                                       std::string_view query, std::optional<std::int64_t> page,
                                                       std::optional<std::int64_t> page_size, bool fresh);
// One search answer value as a reply: products (unusable ones skipped), total
// (0 unless an integer), current and total pages.
BestBuySearchResponse read_bestbuy_search_answer(const Json& answer);

// How well a lookup's answer matches.
struct BestBuyMatchPick {
  std::string match_type;             // "upc", "model", "candidate" or "none"
  std::optional<std::string> reason;  // "UPC match", "Model number match", "Search results found"
  std::string status;                 // "ok" or "no_match"

  friend bool operator==(const BestBuyMatchPick&, const BestBuyMatchPick&) = default;
};
// Tried in this order: a product whose UPC reduced to its ASCII digits equals
// `upc_digits`; a product whose model number equals `model_number` ignoring
// ASCII case; any product; nothing.
BestBuyMatchPick pick_bestbuy_match(const std::vector<BestBuyProduct>& products,
                                    const std::optional<std::string>& upc_digits,
                                    const std::optional<std::string>& model_number);

}  // namespace kerbonix::sources::bestbuy
