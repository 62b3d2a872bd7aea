#pragma once
// The small pieces every eBay call through the cloud's proxy shares: the
// proxy's URL prefixes, the headers it expects, marketplace and site ids,
// GTIN check digits and two text helpers. Pure: no state, no I/O, no failure
// (except the answer check, which reads the answer it is given).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kEbaySandboxHeader = "X-EBAY-Sandbox";
inline constexpr std::string_view kUsageActionHeader = "X-Usage-Action";
inline constexpr std::string_view kUsageActionDetailHeader = "X-Usage-Action-Detail";
inline constexpr std::string_view kEbayUserUsageAction = "ebay.user.request";

// `base` without its trailing '/', "/ebay/", `path` without its leading '/'.
std::string build_ebay_proxy_url(std::string_view base, std::string_view path);
// `base` without its trailing '/' and "/ebay/app".
std::string build_ebay_app_base_url(std::string_view base);
// `base` without its trailing '/' and "/ebay/user".
std::string build_ebay_user_base_url(std::string_view base);

// The token (as the request's own, never-shown Authorization), the two client
// identification headers and X-EBAY-Sandbox.
services::HttpRequest& apply_ebay_proxy_headers(services::HttpRequest& request, std::string_view cloud_token,
                                                bool sandbox);
// The same, and between the client headers and X-EBAY-Sandbox the usage
// headers that meter a call made with the seller's account.
services::HttpRequest& build_ebay_user_request(services::HttpRequest& request, std::string_view cloud_token,
                                               bool sandbox, std::string_view action_detail);

// "<label> failed (<status text>): <body>", the body cut as messages quote
// replies; a remote failure carrying the status.
Error ebay_status_failure(std::string_view label, const services::HttpResponse& response);
// The answer when its status is 200 to 299, else ebay_status_failure.
Result<services::HttpResponse> ensure_ebay_response_success(services::HttpResponse response, std::string_view label);

// The site id of a trimmed marketplace id (exact, case-sensitive).
std::optional<std::int64_t> map_marketplace_to_site_id(std::string_view marketplace_id);
std::optional<std::string> map_site_id_to_marketplace(std::int64_t site_id);

// The ASCII digits of the text when they form an 8, 12, 13 or 14 digit code
// with a correct GS1 check digit.
std::optional<std::string> normalize_gtin(std::string_view text);

// A trimmed string, or of an object the first non-blank string of
// "categoryName", "name", "categoryId".
std::optional<std::string> extract_category_label(const Json& value);

}  // namespace kerbonix::ebay::api
