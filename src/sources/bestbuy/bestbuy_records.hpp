#pragma once
// The Best Buy records: a catalogue product with its category path, the query
// a match was made with, the match (chosen and candidate products), the
// summary a listing stores for its Best Buy source and the catalogue search
// reply. Keys are snake_case; fields in declared order, which is also the
// written member order and the array form's element order.
//
// Every key is written, a none as null; a review average that is not finite
// is written as null. Unknown keys are skipped when reading; a key given twice
// is refused. Products arrive from the catalogue API (camelCase members)
// through parse_bestbuy_api_product, never through these tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::sources::bestbuy {

// One level of a product's category path.
struct BestBuyCategoryPath {
  std::optional<std::string> id;
  std::optional<std::string> name;

  friend bool operator==(const BestBuyCategoryPath&, const BestBuyCategoryPath&) = default;
};

// One catalogue item, identified by its SKU everywhere in the Best Buy source.
struct BestBuyProduct {
  std::int64_t sku = 0;
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> upc;
  std::optional<std::string> model_number;
  std::optional<std::string> manufacturer;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<BestBuyCategoryPath>> category_path;  // in the API's order
  std::optional<std::string> image;
  std::optional<std::string> thumbnail;
  std::optional<double> customer_review_average;
  std::optional<std::int64_t> customer_review_count;

  friend bool operator==(const BestBuyProduct&, const BestBuyProduct&) = default;
};

// What a lookup or search asked for.
struct BestBuyQuery {
  std::optional<std::string> upc;
  std::optional<std::string> model_number;
  std::optional<std::string> query;  // keywords, or the product name of a manual selection

  friend bool operator==(const BestBuyQuery&, const BestBuyQuery&) = default;
};

// How a listing was matched against the catalogue.
struct BestBuyMatch {
  std::string match_type;  // "manual", "upc", "model", "candidate", "none", …
  std::optional<std::string> reason;
  std::optional<BestBuyProduct> selected;        // the primary chosen product
  std::vector<BestBuyProduct> selected_results;  // every chosen product, the primary one last; absent reads empty
  std::vector<BestBuyProduct> candidates;        // the products offered for choice
  BestBuyQuery query;

  friend bool operator==(const BestBuyMatch&, const BestBuyMatch&) = default;
};

// Field key to value; written in the map's own order, which readers ignore.
using BestBuyFieldMap = std::unordered_map<std::string, std::string>;

// What a listing stores for its Best Buy source (`bestbuy_summary_json`).
struct BestBuySummary {
  std::string status;  // a source status word: "ok", "matched", "nomatch", …
  std::optional<BestBuyMatch> match_info;
  std::optional<BestBuyFieldMap> fields;  // the selected product's field values
  std::optional<std::vector<std::string>> notes;

  friend bool operator==(const BestBuySummary&, const BestBuySummary&) = default;
};

// One page of a catalogue search; written only.
struct BestBuySearchResponse {
  std::vector<BestBuyProduct> products;
  std::int64_t total = 0;
  std::optional<std::int64_t> current_page;
  std::optional<std::int64_t> total_pages;

  friend bool operator==(const BestBuySearchResponse&, const BestBuySearchResponse&) = default;
};

// ---- stored JSON ----

// The whole text as one summary; white space may surround it, nothing else.
Result<BestBuySummary> parse_bestbuy_summary_json(std::string_view text);
// The literal "null" without a match, else the match's compact JSON text.
Result<std::string> encode_bestbuy_match_json(const std::optional<BestBuyMatch>& match);
// The compact text of `bestbuy_search`'s reply.
Result<std::string> encode_bestbuy_search_response(const BestBuySearchResponse& response);

// Compact JSON text in declared member order.
std::string encode_bestbuy_summary_json(const BestBuySummary& summary);
std::string encode_bestbuy_product_json(const BestBuyProduct& product);

// JSON values (members ordered by key) for embedding in source snapshots.
Json bestbuy_summary_to_json_value(const BestBuySummary& summary);
Json bestbuy_match_to_json_value(const BestBuyMatch& match);
Json bestbuy_product_to_json_value(const BestBuyProduct& product);
Json bestbuy_query_to_json_value(const BestBuyQuery& query);

// Readers of embedded values (object or array form). The optional forms take
// the literal null as none.
Result<BestBuySummary> decode_bestbuy_summary(const Json& value);
Result<BestBuyMatch> decode_bestbuy_match(const Json& value);
Result<std::optional<BestBuyMatch>> decode_optional_bestbuy_match(const Json& value);
Result<BestBuyProduct> decode_bestbuy_product(const Json& value);
Result<std::optional<BestBuyProduct>> decode_optional_bestbuy_product(const Json& value);
Result<std::vector<BestBuyProduct>> decode_bestbuy_products(const Json& value);

// ---- catalogue API answers ----

// One product object of the catalogue API (camelCase members). None when the
// value is not an object or its "sku" is not a JSON integer in the signed
// 64-bit range; every other member degrades to empty text (name) or absence.
std::optional<BestBuyProduct> parse_bestbuy_api_product(const Json& value);
// Each element through parse_bestbuy_api_product, in order; unusable ones dropped.
std::vector<BestBuyProduct> parse_bestbuy_products(const Json& elements);

// Copies of the first `limit` products (all of them when there are fewer),
// in order, appended to `out`.
void extend_cloned_bestbuy_products(const std::vector<BestBuyProduct>& products, std::size_t limit,
                                    std::vector<BestBuyProduct>& out);

}  // namespace kerbonix::sources::bestbuy

namespace kerbonix::records {

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuyCategoryPath> =
    fields("BestBuyCategoryPath", field("id", &sources::bestbuy::BestBuyCategoryPath::id),
           field("name", &sources::bestbuy::BestBuyCategoryPath::name));

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuyProduct> =
    fields("BestBuyProduct", field("sku", &sources::bestbuy::BestBuyProduct::sku),
           field("name", &sources::bestbuy::BestBuyProduct::name),
           field("url", &sources::bestbuy::BestBuyProduct::url),
           field("upc", &sources::bestbuy::BestBuyProduct::upc),
           field("model_number", &sources::bestbuy::BestBuyProduct::model_number),
           field("manufacturer", &sources::bestbuy::BestBuyProduct::manufacturer),
           field("short_description", &sources::bestbuy::BestBuyProduct::short_description),
           field("long_description", &sources::bestbuy::BestBuyProduct::long_description),
           field("category_path", &sources::bestbuy::BestBuyProduct::category_path),
           field("image", &sources::bestbuy::BestBuyProduct::image),
           field("thumbnail", &sources::bestbuy::BestBuyProduct::thumbnail),
           field("customer_review_average", &sources::bestbuy::BestBuyProduct::customer_review_average),
           field("customer_review_count", &sources::bestbuy::BestBuyProduct::customer_review_count));

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuyQuery> =
    fields("BestBuyQuery", field("upc", &sources::bestbuy::BestBuyQuery::upc),
           field("model_number", &sources::bestbuy::BestBuyQuery::model_number),
           field("query", &sources::bestbuy::BestBuyQuery::query));

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuyMatch> =
    fields("BestBuyMatch", field("match_type", &sources::bestbuy::BestBuyMatch::match_type),
           field("reason", &sources::bestbuy::BestBuyMatch::reason),
           field("selected", &sources::bestbuy::BestBuyMatch::selected),
           field("selected_results", &sources::bestbuy::BestBuyMatch::selected_results, default_value),
           field("candidates", &sources::bestbuy::BestBuyMatch::candidates),
           field("query", &sources::bestbuy::BestBuyMatch::query));

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuySummary> =
    fields("BestBuySummary", field("status", &sources::bestbuy::BestBuySummary::status),
           field("match_info", &sources::bestbuy::BestBuySummary::match_info),
           field("fields", &sources::bestbuy::BestBuySummary::fields),
           field("notes", &sources::bestbuy::BestBuySummary::notes));

template <>
inline constexpr auto kFields<sources::bestbuy::BestBuySearchResponse> =
    fields("BestBuySearchResponse", field("products", &sources::bestbuy::BestBuySearchResponse::products),
           field("total", &sources::bestbuy::BestBuySearchResponse::total),
           field("current_page", &sources::bestbuy::BestBuySearchResponse::current_page),
           field("total_pages", &sources::bestbuy::BestBuySearchResponse::total_pages));

}  // namespace kerbonix::records
