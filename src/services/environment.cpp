/*
 * Reads KERBONIX_ENV and lets it decide whether developer tools answer and which data folder is
 * used.
 */
#include "services/environment.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/app_handle.hpp"

namespace kerbonix::services {

std::optional<std::string> read_environment_name() {
  const char* raw = std::getenv("KERBONIX_ENV");
  if (!raw) return std::nullopt;
  std::string_view v(raw);
  // Any other value counts as unset: with "Dev" the tools stay refused and the data folder gets no
  // suffix.
  if (v == "dev" || v == "test") return std::string(v);
  return std::nullopt;
}

bool is_dev_environment() { return read_environment_name().has_value(); }

Result<void> require_dev_environment() {
  if (!is_dev_environment()) return fail(std::string(kDevToolsDisabled));
  return {};
}

Result<std::filesystem::path> resolve_app_data_dir(const platform::AppHandle& app) {
  auto base = TRY(app.app_data_dir());
  // With "test" and a base of /data this gives /data/test.
  if (auto env = read_environment_name()) return base / *env;
  return base;
}

}  // namespace kerbonix::services
