#pragma once
// What every eBay call needs to reach the cloud's eBay proxy: the integrations
// base URL, the cloud app token and which eBay environment is meant. Built
// afresh for each operation, so a changed setting applies to the next call.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::ebay::api {

// Passed up unchanged so the user reads it. The arrow is U+2192.
inline constexpr std::string_view kConnectKerbonixUsageMessage = "Connect Kerbonix usage in Settings \u2192 Integrations.";

struct EbayProxyContext {
  std::string integrations_base_url;  // no trailing "/", ends in "/integrations"
  std::string app_token;              // never empty
  bool sandbox = true;
};

// `ebay_sandbox`: the sandbox when there is no row or the value is exactly
// "true" (no trimming, no case folding); anything else is production.
Result<bool> read_ebay_sandbox_setting(db::Pool& pool);

// Fails with kConnectKerbonixUsageMessage when no cloud token is stored; the
// environment setting is then not read.
Result<EbayProxyContext> load_ebay_proxy_context(db::Pool& pool);

}  // namespace kerbonix::ebay::api
