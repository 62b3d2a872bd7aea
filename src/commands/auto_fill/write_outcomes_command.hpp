#pragma once
// `get_auto_fill_projection_write_outcomes`: what writing each plan of a cached
// prepared projection would do, worked out without keeping anything.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_write_outcomes_command(services::CommandTable& table);

}  // namespace kerbonix::commands
