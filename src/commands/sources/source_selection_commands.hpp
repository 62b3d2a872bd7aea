#pragma once
// The sources panel's selection commands: set the use origin of one source
// result or of several at once, hydrate the stored selection authority, and
// supersede material operations or authority claims in flight.


namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_source_selection_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
