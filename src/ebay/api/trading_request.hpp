#pragma once
// Every Trading API call: one XML document posted to the Trading endpoint of
// the cloud's eBay proxy, answered with eBay's XML. Neither side is read here;
// an answer whose Ack says Failure is still a success of the request.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::string_view kTradingCompatibilityLevel = "967";
// Attempts of one call when the proxy answers 429 or 5xx; the pause before
// the next attempt grows by this step each time.
inline constexpr int kEbayMaxAttempts = 3;
inline constexpr std::chrono::seconds kEbayRetryStep{2};

// The reply document of the first answer with a status of 200 to 299. Other
// statuses fail with "Trading API <call name> failed (<status>): <body>"
// after the retries; a transport failure ends the call at once.
Result<std::string> send_ebay_trading_request(const services::HttpClientHandle& client,
                                              const EbayProxyContext& context, std::string_view call_name,
                                              std::int64_t site_id, std::string_view body);

}  // namespace kerbonix::ebay::api
