#pragma once
// The diagnostic log's export commands: export_diagnostic_log_session_jsonl,
// open_diagnostic_log_session_jsonl and clear_diagnostic_log_session_export.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_diagnostic_export_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
