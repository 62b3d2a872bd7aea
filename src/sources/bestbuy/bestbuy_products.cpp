/*
 * Turns a search text or a SKU into a catalogue request, runs it through the database cache and
 * hands back raw JSON or a typed search page. The two send functions derive a key and a URL from
 * the same arguments and pass both to cached_get, the one place that reads the cache, sends and
 * stores. search_bestbuy_catalogue sits on top: it cleans the query, obtains access, builds the
 * filter and reads the answer into records. pick_bestbuy_match stands apart and works on products
 * already parsed. The cache rows are the only state shared between calls.
 */
#include "sources/bestbuy/bestbuy_products.hpp"

#include <limits>
#include <utility>

#include "common/hashing.hpp"
#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_status.hpp"
#include "sources/pipeline/source_api_cache.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_products_detail {

std::string optional_number_text(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : std::string();
}

// The result is a view into the caller's text and must not outlive it. "base//" gives "base", and
// a text of slashes alone gives an empty view.
std::string_view trimmed_base(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return base_url;
}

// The words of a text, split on Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t offset = 0;
  // npos means that no word is open; otherwise this is the byte offset where the open word began.
  std::size_t word_start = std::string_view::npos;
  while (offset < text.size()) {
    // next_code_point moves offset past the character, so its first byte is remembered here. A
    // word is cut at start; cutting at offset would take the white space along.
    const std::size_t start = offset;
    const auto code_point = next_code_point(text, offset);
    // Bytes that give no code point count as part of a word, so they are kept and do not split it.
    const bool space = code_point && is_unicode_white_space(*code_point);
    if (space) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // A text that does not end in white space leaves its last word open. For "usb hub" the space at
  // byte 3 pushes "usb", word_start becomes 4, and this line pushes "hub".
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::optional<std::int64_t> member_signed(const Json& answer, std::string_view name) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(name);
  if (it == answer.end()) return std::nullopt;
  // The unsigned test has to come first, because is_number_integer is also true for unsigned
  // numbers and a value above the signed maximum would then be converted to a wrong one. Such a
  // value gives none instead.
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "0-12345 6" gives "0123456"; a text without digits gives an empty string, which
// pick_bestbuy_match must not treat as a match.
std::string ascii_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (is_ascii_digit(c)) digits += c;
  }
  return digits;
}

// The length check lets one index serve both texts. Only A to Z are folded, so bytes outside ASCII
// must be identical.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The part of a request both forms share: the cache in front, one GET, the
// stand-in on 429 and 5xx.
struct CachedGet {
  // Only a view: the key string must stay alive until cached_get returns, which is why both send
  // functions hold it in a local variable.
  std::string_view cache_key;
  std::string url;
  std::string_view failure_lead;  // "Best Buy request failed" or "Best Buy lookup failed"
  // Turns off both cache reads, but a good reply is still written, so later calls profit from it.
  bool fresh = false;
};

// Unreadable text becomes a remote error, since it came from the service, whether just now or by
// way of a stored row.
Result<Json> parse_answer(std::string_view text) {
  auto value = records::parse_json_text(text);
  if (!value) return fail(ErrorKind::remote, services::reply_text_for_message(value.error().message));
  return std::move(*value);
}

Result<Json> cached_get(db::Pool& pool, const services::HttpClientHandle& client, std::string_view token,
                        const CachedGet& get) {
  if (!get.fresh) {
    auto hit = TRY(pipeline::read_fresh_source_api_cache(pool, kBestBuyCacheSource, get.cache_key,
                                                         pipeline::kBestBuyCacheMaxAge));
    if (hit) {
      auto value = records::parse_json_text(*hit);
      if (value) return std::move(*value);
      // A row that no longer reads is as good as none: ask again and overwrite it.
      log_warn("Best Buy: a cached answer did not read as JSON and is fetched again ({}).", value.error().message);
    }
  }

  // When sending itself fails there is no status to judge, so the error returns at once and no
  // stored answer is tried.
  const auto response = TRY(client->send(bestbuy_get_request(get.url, token)));

  if (response.status >= 200 && response.status <= 299) {
    // Parsing comes before storing, so a successful status with a body that is not JSON fails here
    // and leaves the existing row untouched.
    Json value = TRY(parse_answer(response.body));
    // The body is stored as received, not encoded again. A failed write ends the call with its
    // error, so a value returned from this branch has also been stored.
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kBestBuyCacheSource, get.cache_key, response.body));
    return value;
  }
  const bool stand_in = services::is_transient_http_status(response.status);
  if (stand_in && !get.fresh) {
    auto stored = TRY(pipeline::read_source_api_cache(pool, kBestBuyCacheSource, get.cache_key));
    // Unlike the first lookup, a row that does not parse ends the call here with the parse error.
    // Without a row, control falls through to the HTTP failure below.
    if (stored) return parse_answer(*stored);
  }
  // Other statuses, such as 404, come here directly; a transient one comes here when fresh is set
  // or no row exists. The body may hold any bytes, so it is made valid UTF-8 before it enters the
  // message.
  return fail(services::remote_failure(
      response.status, std::string(get.failure_lead) + " (" + services::http_status_text(response.status) +
                           "): " + services::reply_text_for_message(lossy_utf8_text(response.body))));
}

}  // namespace bestbuy_products_detail

using namespace bestbuy_products_detail;

services::HttpRequest bestbuy_get_request(std::string url, std::string_view token) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.set_header("Authorization", "Bearer " + std::string(token));
  services::add_client_headers(request);
  request.set_header("X-Usage-Action", kBestBuyUsageAction);
  return request;
}

// The leading word keeps this form's keys apart from the SKU form's. The show list is hashed too,
// so changing it makes older rows unreachable instead of serving answers with other members. The
// base URL and token take no part.
std::string bestbuy_products_cache_key(std::string_view filter, std::optional<std::int64_t> page,
                                       std::optional<std::int64_t> page_size) {
  // An absent page hashes as an empty text and page 0 as "0": two keys, although both lead to the
  // same URL.
  const std::string page_text = optional_number_text(page);
  const std::string size_text = optional_number_text(page_size);
  return common::sha256_hex_parts({std::string_view("products"), filter, std::string_view(page_text),
                                   std::string_view(size_text), kBestBuyShowList});
}

std::string bestbuy_sku_cache_key(std::int64_t sku) {
  const std::string sku_text = std::to_string(sku);
  return common::sha256_hex_parts({std::string_view("sku"), std::string_view(sku_text), kBestBuyShowList});
}

// The filter is inserted as it stands, so the caller must have percent-encoded its terms already,
// as build_bestbuy_keyword_filter does. Page 2 with size 10 ends the URL in "&pageSize=10&page=2".
std::string bestbuy_products_url(std::string_view base_url, std::string_view filter,
                                 std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
  std::string url(trimmed_base(base_url));
  url += "/bestbuy/v1/products(";
  url += filter;
  url += ")?format=json&show=";
  url += common::percent_encode(kBestBuyShowList);
  if (page_size && *page_size > 0) url += "&pageSize=" + std::to_string(*page_size);
  if (page && *page > 0) url += "&page=" + std::to_string(*page);
  return url;
}

std::string bestbuy_sku_url(std::string_view base_url, std::int64_t sku) {
  std::string url(trimmed_base(base_url));
  url += "/bestbuy/v1/products/";
  url += std::to_string(sku);
  url += ".json?show=";
  url += common::percent_encode(kBestBuyShowList);
  return url;
}

Result<Json> send_bestbuy_products_request(db::Pool& pool, const services::HttpClientHandle& client,
                                           std::string_view base_url, std::string_view token,
                                           std::string_view filter, std::optional<std::int64_t> page,
                                           std::optional<std::int64_t> page_size, bool fresh) {
  const std::string key = bestbuy_products_cache_key(filter, page, page_size);
  return cached_get(pool, client, token,
                    CachedGet{key, bestbuy_products_url(base_url, filter, page, page_size), "Best Buy request failed",
                              fresh});
}

Result<Json> send_bestbuy_sku_request(db::Pool& pool, const services::HttpClientHandle& client,
                                      std::string_view base_url, std::string_view token, std::int64_t sku) {
  const std::string key = bestbuy_sku_cache_key(sku);
  return cached_get(pool, client, token, CachedGet{key, bestbuy_sku_url(base_url, sku), "Best Buy lookup failed", false});
}

std::string format_search_term_param(std::string_view word) { return "search=" + common::percent_encode(word); }

// "usb hub" becomes "search=usb&search=hub". Testing for an empty filter is enough to place the
// "&", because each term adds at least "search=".
std::string build_bestbuy_keyword_filter(std::string_view text) {
  std::string filter;
  for (std::string_view word : split_words(text)) {
    if (!filter.empty()) filter += '&';
    filter += format_search_term_param(word);
  }
  return filter;
}

// "USB-C hub!" first becomes "USB C hub " and then "USB C hub", so punctuation separates words and
// never reaches the filter.
std::string alphanumeric_or_space(std::string_view text) {
  std::string spaced;
  records::push_alphanumeric_or_space(text, spaced);
  return records::collapse_whitespace(spaced);
}

// An answer that is not an object is no error: it gives no products, a total of 0 and no page
// numbers.
BestBuySearchResponse read_bestbuy_search_answer(const Json& answer) {
  BestBuySearchResponse response;
  if (answer.is_object()) {
    if (auto products = answer.find("products"); products != answer.end()) {
      response.products = parse_bestbuy_products(*products);
    }
  }
  response.total = member_signed(answer, "total").value_or(0);
  response.current_page = member_signed(answer, "currentPage");
  response.total_pages = member_signed(answer, "totalPages");
  return response;
}

Result<BestBuySearchResponse> search_bestbuy_catalogue(db::Pool& pool, const services::HttpClientHandle& client,
                                                       std::string_view query, std::optional<std::int64_t> page,
                                                       std::optional<std::int64_t> page_size, bool fresh) {
  const std::string cleaned = alphanumeric_or_space(query);
  // The cleaned text is pure ASCII, so its size counts characters: "c++" shrinks to "c" and stops
  // here, while "tv" goes on. The check stands before the access lookup so that a short query
  // needs no account.
  if (cleaned.size() < 2) return BestBuySearchResponse{};
  const auto access = TRY(services::require_cloud_integrations_access(pool));
  const Json answer = TRY(send_bestbuy_products_request(pool, client, access.base_url, access.token,
                                                        build_bestbuy_keyword_filter(cleaned), page, page_size, fresh));
  return read_bestbuy_search_answer(answer);
}

// Tells how good the list is, not which product matched. Each test covers the whole list before
// the next begins, so a UPC match in last place beats a model match in first place.
BestBuyMatchPick pick_bestbuy_match(const std::vector<BestBuyProduct>& products,
                                    const std::optional<std::string>& upc_digits,
                                    const std::optional<std::string>& model_number) {
  if (products.empty()) return BestBuyMatchPick{"none", std::nullopt, "no_match"};
  // An empty digit text is skipped, because a product whose UPC holds no digits would reduce to
  // the same empty text and match. Only the product's side is reduced here; the caller passes
  // digits alone.
  if (upc_digits && !upc_digits->empty()) {
    for (const BestBuyProduct& product : products) {
      if (product.upc && ascii_digits(*product.upc) == *upc_digits) {
        return BestBuyMatchPick{"upc", "UPC match", "ok"};
      }
    }
  }
  if (model_number) {
    for (const BestBuyProduct& product : products) {
      if (product.model_number && equal_ignoring_ascii_case(*product.model_number, *model_number)) {
        return BestBuyMatchPick{"model", "Model number match", "ok"};
      }
    }
  }
  return BestBuyMatchPick{"candidate", "Search results found", "ok"};
}

}  // namespace kerbonix::sources::bestbuy
