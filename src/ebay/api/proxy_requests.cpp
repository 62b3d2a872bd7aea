/*
 * Builds the addresses and headers of eBay calls through the cloud proxy, turns replies outside
 * the 2xx range into errors, and cleans small values such as marketplace ids, product codes and
 * category labels. The header builders change the request they are given and return that same
 * request, so calls can be chained. The parsers answer with no value when the input does not fit.
 */
#include "ebay/api/proxy_requests.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "core/utf8_text.hpp"
#include "services/http_status.hpp"

namespace kerbonix::ebay::api {

namespace {

struct MarketplaceSite {
  std::string_view marketplace_id;
  std::int64_t site_id;
};

// One table serves both directions, so each id and each number must stay unique for a round trip
// to hold. Raise the 10 with each added row: too small a size fails to compile, too large a one
// leaves blank rows that an empty marketplace id would match with site 0.
constexpr std::array<MarketplaceSite, 10> kMarketplaceSites = {{
    {"EBAY_US", 0},
    {"EBAY_CA", 2},
    {"EBAY_GB", 3},
    {"EBAY_AU", 15},
    {"EBAY_FR", 71},
    {"EBAY_DE", 77},
    {"EBAY_MOTORS_US", 100},
    {"EBAY_IT", 101},
    {"EBAY_NL", 146},
    {"EBAY_ES", 186},
}};

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

// Slashes are stripped on both sides of the joint, however many there are: "base//" and "/app"
// give "base/ebay/app". An empty path leaves the address ending in "/ebay/".
std::string build_ebay_proxy_url(std::string_view base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url(without_trailing_slashes(base));
  url += "/ebay/";
  url += path;
  return url;
}

std::string build_ebay_app_base_url(std::string_view base) { return build_ebay_proxy_url(base, "app"); }

std::string build_ebay_user_base_url(std::string_view base) { return build_ebay_proxy_url(base, "user"); }

services::HttpRequest& apply_ebay_proxy_headers(services::HttpRequest& request, std::string_view cloud_token,
                                                bool sandbox) {
  request.bearer_token = std::string(cloud_token);
  services::add_client_headers(request);
  request.set_header(kEbaySandboxHeader, sandbox ? "true" : "false");
  return request;
}

services::HttpRequest& build_ebay_user_request(services::HttpRequest& request, std::string_view cloud_token,
                                               bool sandbox, std::string_view action_detail) {
  request.bearer_token = std::string(cloud_token);
  services::add_client_headers(request);
  request.set_header(kUsageActionHeader, kEbayUserUsageAction);
  request.set_header(kUsageActionDetailHeader, action_detail);
  request.set_header(kEbaySandboxHeader, sandbox ? "true" : "false");
  return request;
}

Error ebay_status_failure(std::string_view label, const services::HttpResponse& response) {
  std::string message(label);
  message += " failed (";
  message += services::http_status_text(response.status);
  message += "): ";
  message += services::reply_text_for_message(response.body);
  return services::remote_failure(response.status, std::move(message));
}

Result<services::HttpResponse> ensure_ebay_response_success(services::HttpResponse response, std::string_view label) {
  // A 3xx reply that gets this far is a failure too.
  if (response.status >= 200 && response.status <= 299) return response;
  return fail(ebay_status_failure(label, response));
}

std::optional<std::int64_t> map_marketplace_to_site_id(std::string_view marketplace_id) {
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  for (const auto& row : kMarketplaceSites) {
    if (row.marketplace_id == trimmed) return row.site_id;
  }
  return std::nullopt;
}

std::optional<std::string> map_site_id_to_marketplace(std::int64_t site_id) {
  for (const auto& row : kMarketplaceSites) {
    if (row.site_id == site_id) return std::string(row.marketplace_id);
  }
  return std::nullopt;
}

std::optional<std::string> normalize_gtin(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const std::size_t n = digits.size();
  // The length test also guards the loop below: with no digits, n - 1 would wrap to a huge index.
  // A ten-digit ISBN is refused here.
  if (n != 8 && n != 12 && n != 13 && n != 14) return std::nullopt;
  int sum = 0;
  int weight = 3;
  // Runs leftwards from the digit beside the check digit, which has weight 3 whatever the length.
  // The test comes before the decrement, so index 0 is included and the unsigned index stops
  // there.
  for (std::size_t i = n - 1; i-- > 0;) {
    sum += (digits[i] - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  // For 978-0-306-40615-7 the sum is 93, so 10 - 3 gives 7, the last digit. The outer remainder
  // turns 10 into 0 when the sum is a multiple of ten.
  const int expected = (10 - sum % 10) % 10;
  if (digits.back() - '0' != expected) return std::nullopt;
  return digits;
}

std::optional<std::string> extract_category_label(const Json& value) {
  auto non_blank = [](const Json& v) -> std::optional<std::string> {
    if (!v.is_string()) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(v.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  };
  if (value.is_string()) return non_blank(value);
  if (!value.is_object()) return std::nullopt;
  // The order is the preference. A blank or non-string member falls through to the next key, so a
  // blank "categoryName" with "name" set to "Shoes" gives "Shoes"; a numeric "categoryId" gives no
  // label.
  for (std::string_view key : {"categoryName", "name", "categoryId"}) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    if (auto label = non_blank(*it)) return label;
  }
  return std::nullopt;
}

}  // namespace kerbonix::ebay::api
