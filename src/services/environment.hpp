#pragma once
// The environment selector: KERBONIX_ENV "dev" or "test" marks a development or
// test installation with its own credential, its own data folder and the
// backend's diagnostics switched on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::services {

// "dev", "test" or absent; read afresh at every call, exact and case-sensitive.
std::optional<std::string> read_environment_name();
bool is_dev_environment();
// The answer of a developer tool outside a development or test run.
inline constexpr std::string_view kDevToolsDisabled = "Dev tools are disabled in release builds.";
// Nothing in a development or test run; the kDevToolsDisabled refusal otherwise.
Result<void> require_dev_environment();
// The application-data directory, joined with the environment name when there is one.
Result<std::filesystem::path> resolve_app_data_dir(const platform::AppHandle& app);

}  // namespace kerbonix::services
