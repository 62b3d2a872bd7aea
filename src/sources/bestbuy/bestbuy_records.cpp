/*
 * Converts Best Buy records to and from JSON in two separate ways. The encode and decode functions
 * handle the program's own form by passing the work to the shared records code, and their decoding
 * reports failure as an error. The parse functions for products read the catalogue's replies, with
 * that service's member names, and drop what they cannot use instead of failing. Both ways yield
 * the same BestBuyProduct, so later code need not know where a product came from.
 */
#include "sources/bestbuy/bestbuy_records.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::sources::bestbuy {

Result<BestBuySummary> parse_bestbuy_summary_json(std::string_view text) {
  return records::decode_text<BestBuySummary>(text);
}

// An absent match is written as the JSON text "null", so the result is valid JSON in either case.
Result<std::string> encode_bestbuy_match_json(const std::optional<BestBuyMatch>& match) {
  if (!match) return std::string("null");
  return records::encode_text(*match);
}

Result<std::string> encode_bestbuy_search_response(const BestBuySearchResponse& response) {
  return records::encode_text(response);
}

std::string encode_bestbuy_summary_json(const BestBuySummary& summary) { return records::encode_text(summary); }

std::string encode_bestbuy_product_json(const BestBuyProduct& product) { return records::encode_text(product); }

Json bestbuy_summary_to_json_value(const BestBuySummary& summary) { return records::to_json_value(summary); }

Json bestbuy_match_to_json_value(const BestBuyMatch& match) { return records::to_json_value(match); }

Json bestbuy_product_to_json_value(const BestBuyProduct& product) { return records::to_json_value(product); }

Json bestbuy_query_to_json_value(const BestBuyQuery& query) { return records::to_json_value(query); }

Result<BestBuySummary> decode_bestbuy_summary(const Json& value) { return records::decode<BestBuySummary>(value); }

Result<BestBuyMatch> decode_bestbuy_match(const Json& value) { return records::decode<BestBuyMatch>(value); }

Result<std::optional<BestBuyMatch>> decode_optional_bestbuy_match(const Json& value) {
  return records::decode<std::optional<BestBuyMatch>>(value);
}

Result<BestBuyProduct> decode_bestbuy_product(const Json& value) { return records::decode<BestBuyProduct>(value); }

Result<std::optional<BestBuyProduct>> decode_optional_bestbuy_product(const Json& value) {
  return records::decode<std::optional<BestBuyProduct>>(value);
}

// For lists in the program's own form. Catalogue replies belong in parse_bestbuy_products, which
// passes over bad elements where this returns an error.
Result<std::vector<BestBuyProduct>> decode_bestbuy_products(const Json& value) {
  return records::decode<std::vector<BestBuyProduct>>(value);
}

namespace bestbuy_records_detail {

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> api_signed(const Json& value) {
  // is_number_integer also holds for unsigned numbers, so these are range-checked first:
  // 9223372036854775808, one above the signed maximum, gives none. Numbers with a fraction and
  // digits inside a string give none as well.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// A string member, trimmed; none when missing, not a string or blank.
std::optional<std::string> api_text(const Json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  // get_ref avoids copying the string; trimmed points into the JSON value, and so the return makes
  // a string of its own.
  std::string_view trimmed = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Expects an array, which the caller has checked. An element that is not an object still adds a
// step without id and name, so positions match the reply; named_category_steps passes over such
// steps later.
std::vector<BestBuyCategoryPath> api_category_path(const Json& elements) {
  std::vector<BestBuyCategoryPath> path;
  path.reserve(elements.size());
  for (const Json& element : elements) {
    BestBuyCategoryPath step;
    if (element.is_object()) {
      step.id = api_text(element, "id");
      step.name = api_text(element, "name");
    }
    path.push_back(std::move(step));
  }
  return path;
}

}  // namespace bestbuy_records_detail

using namespace bestbuy_records_detail;

// A usable SKU is the one requirement, since it is the product's identity. A missing or wrongly
// typed member elsewhere costs that member and not the product.
std::optional<BestBuyProduct> parse_bestbuy_api_product(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto sku = value.find("sku");
  if (sku == value.end()) return std::nullopt;
  auto sku_number = api_signed(*sku);
  if (!sku_number) return std::nullopt;

  BestBuyProduct product;
  product.sku = *sku_number;
  // The name is not optional in the record, so it is read without api_text: a blank name becomes
  // an empty string, and a missing one leaves the default in place.
  if (auto name = value.find("name"); name != value.end() && name->is_string()) {
    product.name = std::string(trim_unicode_whitespace(name->get_ref<const std::string&>()));
  }
  product.url = api_text(value, "url");
  product.upc = api_text(value, "upc");
  product.model_number = api_text(value, "modelNumber");
  product.manufacturer = api_text(value, "manufacturer");
  product.short_description = api_text(value, "shortDescription");
  product.long_description = api_text(value, "longDescription");
  // An empty array gives a path that is present but has no steps, which differs from a reply
  // without the member.
  if (auto path = value.find("categoryPath"); path != value.end() && path->is_array()) {
    product.category_path = api_category_path(*path);
  }
  product.image = api_text(value, "image");
  product.thumbnail = api_text(value, "thumbnailImage");
  // Whole numbers are accepted too, so an average sent as 4 is read as 4.0.
  if (auto average = value.find("customerReviewAverage"); average != value.end() && average->is_number()) {
    product.customer_review_average = average->get<double>();
  }
  if (auto count = value.find("customerReviewCount"); count != value.end()) {
    product.customer_review_count = api_signed(*count);
  }
  return product;
}

// From elements with SKU 1, no SKU and the string "2" as SKU, only the first is kept. The order of
// the reply is preserved, and a value that is not an array gives an empty list.
std::vector<BestBuyProduct> parse_bestbuy_products(const Json& elements) {
  std::vector<BestBuyProduct> products;
  if (!elements.is_array()) return products;
  products.reserve(elements.size());
  for (const Json& element : elements) {
    if (auto product = parse_bestbuy_api_product(element)) products.push_back(std::move(*product));
  }
  return products;
}

// Appends to out and leaves its earlier entries alone. The limit counts products added, not the
// final size: five products with limit 3 and two entries in out make five. The two lists must be
// different objects, because growing out would invalidate the range being copied.
void extend_cloned_bestbuy_products(const std::vector<BestBuyProduct>& products, std::size_t limit,
                                    std::vector<BestBuyProduct>& out) {
  // Taking the smaller number keeps the end of the range inside products when the limit is larger
  // than the list.
  const std::size_t kept = std::min(products.size(), limit);
  out.reserve(out.size() + kept);
  out.insert(out.end(), products.begin(), products.begin() + static_cast<std::ptrdiff_t>(kept));
}

}  // namespace kerbonix::sources::bestbuy
