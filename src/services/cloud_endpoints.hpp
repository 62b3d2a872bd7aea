#pragma once
// Where the cloud's integrations proxy is, and the token that opens it. The
// settings are read afresh at every call, so a changed address or a new token
// applies to the next request without a restart.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::services {

// The billing service on the maker's cloud API host, used when the settings name
// no billing base.
inline constexpr std::string_view kBuiltInBillingBaseUrl = "https://" KERBONIX_CLOUD_API_HOST "/billing";

struct CloudIntegrationsAccess {
  std::string base_url;  // no trailing slash
  std::string token;     // trimmed, never empty
};

// Absent when no cloud token is stored; a failing settings read is the message.
Result<std::optional<CloudIntegrationsAccess>> load_cloud_integrations_access(db::Pool& pool);

// What a command that needs the cloud says when no cloud token is stored.
inline constexpr std::string_view kConnectCloudUsageMessage = "Connect Kerbonix usage in Settings \u2192 Integrations.";

// The access, or kConnectCloudUsageMessage when no cloud token is stored; a
// failing settings read passes through.
Result<CloudIntegrationsAccess> require_cloud_integrations_access(db::Pool& pool);

// The integrations base URL for a cloud base URL (empty for a blank base).
std::string derive_integrations_base_url(std::string_view base);

}  // namespace kerbonix::services
