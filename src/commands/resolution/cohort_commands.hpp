#pragma once
// The commands over a listing's stored resolver panel scores.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_cohort_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
