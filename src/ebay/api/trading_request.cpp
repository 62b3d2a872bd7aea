/*
 * Posts one Trading API document through the proxy and hands back the reply body unread. Each
 * attempt builds a fresh request from the same arguments, and the response status alone decides
 * between returning, retrying and failing.
 */
#include "ebay/api/trading_request.hpp"

#include <utility>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "services/http_status.hpp"

namespace kerbonix::ebay::api {

namespace {

std::string trading_usage_detail(std::string_view call_name) {
  // Trimming affects this usage label alone; the call-name header carries the name as given. "
  // AddItem " gives "ebay.user.trading.AddItem", and a blank name falls back to "request" so that
  // the label never ends in a dot.
  const std::string_view trimmed = trim_unicode_whitespace(call_name);
  if (trimmed.empty()) return "ebay.user.trading.request";
  return "ebay.user.trading." + std::string(trimmed);
}

services::HttpRequest build_trading_http_request(const EbayProxyContext& context, const std::string& url,
                                                 std::string_view call_name, std::int64_t site_id,
                                                 std::string_view body) {
  services::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.bearer_token = context.app_token;
  services::add_client_headers(request);
  request.set_header("X-EBAY-API-CALL-NAME", call_name);
  request.set_header("X-EBAY-API-SITEID", std::to_string(site_id));
  request.set_header("X-EBAY-API-COMPATIBILITY-LEVEL", kTradingCompatibilityLevel);
  request.set_header("X-EBAY-API-REQUEST-ENCODING", "XML");
  request.set_header("X-EBAY-API-RESPONSE-ENCODING", "XML");
  request.set_header(kUsageActionHeader, kEbayUserUsageAction);
  request.set_header(kUsageActionDetailHeader, trading_usage_detail(call_name));
  // The URL is the same for sandbox and production, so this header is what tells them apart.
  request.set_header(kEbaySandboxHeader, context.sandbox ? "true" : "false");
  request.set_header("Content-Type", "text/xml");
  request.body = std::string(body);
  return request;
}

}  // namespace


Result<std::string> send_ebay_trading_request(const services::HttpClientHandle& client,
                                              const EbayProxyContext& context, std::string_view call_name,
                                              std::int64_t site_id, std::string_view body) {
  const std::string url = build_ebay_user_base_url(context.integrations_base_url) + "/ws/api.dll";
  const std::string label = "Trading API " + std::string(call_name);
  for (int attempt = 1;; ++attempt) {
    // The body is identical on each attempt, so an id written in it, such as an item's UUID, stays
    // the same across retries.
    auto response = TRY(client->send(build_trading_http_request(context, url, call_name, site_id, body)));
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    // The attempt limit is tested before the pause, so the last failure returns without waiting.
    if (attempt >= kEbayMaxAttempts || !services::is_transient_http_status(response.status)) {
      return fail(ebay_status_failure(label, response));
    }
    // With a step of 2 seconds and 3 attempts, the pauses are 2 and then 4 seconds, adding at most
    // 6 to the sending time.
    sleep_for(kEbayRetryStep * attempt);
  }
}

}  // namespace kerbonix::ebay::api
