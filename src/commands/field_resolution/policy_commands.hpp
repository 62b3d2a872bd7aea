#pragma once
// Previewing, applying and rolling back a change of the resolution policy
// settings.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_field_resolution_policy_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
