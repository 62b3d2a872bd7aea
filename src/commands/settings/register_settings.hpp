#pragma once
// The settings commands of the page: set_setting, list_ui_settings,
// set_automation_settings and reset_listing_source_match_overrides_for_automation.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_settings_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
