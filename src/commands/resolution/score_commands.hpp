#pragma once
// The command that scores the resolver panel's candidates for a listing.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_score_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
