#pragma once
// The resolution commands of the page: the source field alias edits.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_resolution_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
