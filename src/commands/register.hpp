#pragma once
// Every command group adds its commands to the table here.

namespace kerbonix::app {
class CommandTable;
}

namespace kerbonix::commands {

void register_all(app::CommandTable& table);

}  // namespace kerbonix::commands
