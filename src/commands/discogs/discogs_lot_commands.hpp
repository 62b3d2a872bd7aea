#pragma once
// The Discogs lookup of one KerboAI lot item: discogs_lookup_from_lot.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_lot_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
