#pragma once
// The diagnostic log's session commands: start_diagnostic_log_session,
// stop_diagnostic_log_session, list_diagnostic_log_sessions and
// get_diagnostic_log_storage_status. Developer tools: refused outside a
// development or test run.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_diagnostic_session_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
