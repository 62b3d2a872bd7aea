#include "startup/settings/retired_setting_keys.hpp"

#include <algorithm>

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "common/setting_text.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
using namespace common;
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool is_removed_setting(std::string_view key, std::string_view value) {
  if (key == services::kCloudAppTokenKey || key == kConsensusMinSupportSettingKey ||
      key == kUnifiedOrchestrationSettingKey) {
    return true;
  }
  if (services::is_legacy_secret_setting_key(key) || contains(kRetiredSettingKeys, key) ||
      contains(kMigrationRemovedSettingKeys, key)) {
    return true;
  }
  // The match-filter delete is a LIKE, so ASCII case does not matter there.
  const std::string lowered = ascii_lower(key);
  for (std::string_view suffix : kMatchFilterKeySuffixes) {
    if (lowered.ends_with(suffix)) return true;
  }
  // Matches the upgrade's LOWER(TRIM(value)): spaces only, ASCII letters only.
  return key == kAutomationScopeModeSettingKey && ascii_lower(trim_spaces(value)) == kSeededAutomationScopeValue;
}

}  // namespace kerbonix::startup
