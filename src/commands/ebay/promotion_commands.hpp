#pragma once
// The promotion command: retry_promotion_now.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_promotion_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
