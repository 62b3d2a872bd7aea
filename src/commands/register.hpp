#pragma once
// Every command group adds its commands to the table here.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_all(services::CommandTable& table);

}  // namespace kerbonix::commands
