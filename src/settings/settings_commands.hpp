#pragma once
// The settings screen's writes and reads of the settings table: one key at a
// time (`set_setting`), the listing of what the page may show
// (`list_ui_settings`) and a validated batch of a listing's own automation
// values (`set_automation_settings`).
//
// Listing-scoped writes run under the listing's write lock inside the write
// retry; a global write is one statement. Every successful write announces
// "settings:changed"; each write is tracked for the write diagnostics.

#include <cstddef>
#include <map>
#include <optional>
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

// The longest key `set_setting` accepts, in bytes; the program's own keys are
// far shorter, even behind a listing prefix.
inline constexpr std::size_t kMaxSettingKeyBytes = 256;

// The key of a `set_setting` call, trimmed and split once where the command
// receives it.
struct SettingWriteKey {
  std::string received;     // as received: compared, stored and reported so
  std::string setting_key;  // trimmed; the part after "listing_automation:<id>:" when there is one
  std::optional<ListingAutomationSettingKey> listing_scope;  // parse_listing_automation_setting_key's answer
};
// Refuses a key longer than kMaxSettingKeyBytes or holding a control character.
Result<SettingWriteKey> parse_setting_write_key(std::string_view key);

// The text `set_setting` stores for a setting key (SettingWriteKey::setting_key):
// the value as given, except that `auto_fill_value_support_mode` is
// canonicalised and the retired `source_result_consensus_min_support` refused.
Result<std::string> normalize_setting_write_value(std::string_view setting_key, std::string_view value);

Result<void> set_setting(platform::AppHandle& app, AppState& state, const SettingWriteKey& key,
                         std::string_view value);

// Key → value of the rows the page may see. Secrets are never listed: neither
// the cloud token nor the retired credential keys; nor retired keys and
// category cache rows.
Result<std::map<std::string, std::string>> list_ui_settings(AppState& state);

// The batch as normalize_automation_settings_batch validated it.
Result<void> set_automation_settings(platform::AppHandle& app, AppState& state, const AutomationSettingsBatch& batch);

}  // namespace kerbonix::settings
