/*
 * Resolves the address and token for cloud integration calls from stored settings. The loader
 * reads four settings, picks one base and has it normalised; the requiring variant calls the
 * loader and turns a missing token into an error. A failed read ends either call at once.
 */
#include "services/cloud_endpoints.hpp"

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::services {

namespace {

// An unset setting and a blank one both come back as an empty string, so callers need only test
// empty().
Result<std::string> read_trimmed(db::Pool& pool, std::string_view key) {
  auto value = TRY(read_setting_value(pool, key));
  if (!value) return std::string();
  return std::string(trim_unicode_whitespace(*value));
}

void strip_trailing_slashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

std::string derive_integrations_base_url(std::string_view base) {
  std::string url(trim_unicode_whitespace(base));
  if (url.empty()) return url;
  strip_trailing_slashes(url);
  if (url.ends_with("/integrations")) return url;
  // At most one service segment is swapped out: "host/billing/" has lost its slash above, loses
  // "/billing" here and ends as "host/integrations".
  for (std::string_view segment : {std::string_view("/billing"), std::string_view("/kerboai")}) {
    if (url.ends_with(segment)) {
      url.resize(url.size() - segment.size());
      strip_trailing_slashes(url);
      break;
    }
  }
  return url + "/integrations";
}

Result<std::optional<CloudIntegrationsAccess>> load_cloud_integrations_access(db::Pool& pool) {
  std::string integrations = TRY(read_trimmed(pool, "cloud_integrations_base_url"));
  std::string billing = TRY(read_trimmed(pool, "cloud_billing_base_url"));
  std::string api = TRY(read_trimmed(pool, "cloud_api_base_url"));
  std::string token = TRY(read_trimmed(pool, kCloudAppTokenKey));

  if (billing.empty()) billing = kBuiltInBillingBaseUrl;
  // An explicit integrations address wins, then the API base, then billing, which the built-in
  // fallback above keeps from being empty.
  const std::string& base = !integrations.empty() ? integrations : !api.empty() ? api : billing;
  std::string url = derive_integrations_base_url(base);
  // Tested after the reads, so a failing settings read is reported even when no token is stored.
  if (token.empty()) return std::optional<CloudIntegrationsAccess>{};
  return std::optional<CloudIntegrationsAccess>{CloudIntegrationsAccess{std::move(url), std::move(token)}};
}

Result<CloudIntegrationsAccess> require_cloud_integrations_access(db::Pool& pool) {
  auto access = TRY(load_cloud_integrations_access(pool));
  if (!access) return fail(ErrorKind::invalid_input, std::string(kConnectCloudUsageMessage));
  return std::move(*access);
}

}  // namespace kerbonix::services
