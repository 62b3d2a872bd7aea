#pragma once
// discogs_clear_match: takes Discogs matches away from a listing or from one
// item of its KerboAI lot.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_clear_command(services::CommandTable& table);

}  // namespace kerbonix::commands
