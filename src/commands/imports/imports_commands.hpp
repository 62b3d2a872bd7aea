#pragma once
// The import commands: photo files, ZIP archives and dropped images imported as
// jobs; media targets and drop groups for what the user dropped or chose; and
// the drop upload sessions that carry dropped file data.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_imports_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
