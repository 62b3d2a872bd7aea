#pragma once
// The settings screen's writes and reads of the settings table: one key at a
// time (`set_setting`), the listing of what the page may show
// (`list_ui_settings`) and a validated batch of a listing's own automation
// values (`set_automation_settings`).
//
// Listing-scoped writes run under the listing's write lock inside the write
// retry; a global write is one statement. Every successful write announces
// "settings:changed"; each write is tracked for the write diagnostics.

#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "settings/automation_settings.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::settings {

inline constexpr std::string_view kPolicyPreviewRequiredMessage = "FIELD_RESOLUTION_PREVIEW_REQUIRED";
inline constexpr std::string_view kRetiredConsensusMessage =
    "source_result_consensus_min_support is retired; save auto_fill_value_support_mode instead.";

// The text `set_setting` stores for the key: the value as given, except that
// `auto_fill_value_support_mode` (also behind a listing prefix) is
// canonicalised and the retired `source_result_consensus_min_support` refused.
Result<std::string> normalize_setting_write_value(std::string_view key, std::string_view value);

Result<void> set_setting(platform::AppHandle& app, AppState& state, std::string_view key, std::string_view value);

// Key → value of the rows the page may see. Secrets are never listed: neither
// the cloud token nor the retired credential keys; nor retired keys and
// category cache rows.
Result<std::map<std::string, std::string>> list_ui_settings(AppState& state);

Result<void> set_automation_settings(platform::AppHandle& app, AppState& state,
                                     const SetAutomationSettingsRequest& request);

}  // namespace kerbonix::settings
