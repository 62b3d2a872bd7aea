#pragma once
// query_diagnostic_log_events, clear_diagnostic_log_session and
// clear_all_diagnostic_logs: reading stored diagnostic events back and clearing
// them, in development and test runs only.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_diagnostic_query_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
