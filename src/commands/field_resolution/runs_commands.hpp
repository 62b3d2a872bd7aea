#pragma once
// Reading a listing's field resolution runs: the latest run with its decision
// contracts, its delta, and the page-wise field decision history.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_field_resolution_run_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
