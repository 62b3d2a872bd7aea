/*
 * Reads the cloud access and then the sandbox switch from the settings, and hands both over as one
 * context.
 */
#include "ebay/api/proxy_context.hpp"

#include <utility>

#include "services/cloud_endpoints.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {

Result<bool> read_ebay_sandbox_setting(db::Pool& pool) {
  auto value = TRY(services::read_setting_value(pool, "ebay_sandbox"));
  // The missing row is tested first, so the dereference is reached only with a value; "TRUE" gives
  // false.
  return !value || *value == "true";
}

Result<EbayProxyContext> load_ebay_proxy_context(db::Pool& pool) {
  auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return fail(std::string(kConnectKerbonixUsageMessage));
  const bool sandbox = TRY(read_ebay_sandbox_setting(pool));
  return EbayProxyContext{std::move(access->base_url), std::move(access->token), sandbox};
}

}  // namespace kerbonix::ebay::api
