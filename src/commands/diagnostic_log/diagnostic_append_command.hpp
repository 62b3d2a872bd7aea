#pragma once
// append_diagnostic_log_events: stores a batch of the recorder's events in a
// running diagnostics session (development and test runs only).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_diagnostic_append_command(services::CommandTable& table);

}  // namespace kerbonix::commands
