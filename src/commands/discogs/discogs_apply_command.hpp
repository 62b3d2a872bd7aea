#pragma once
// discogs_apply_match: applies one Discogs release or master to a listing or
// to one item of its lot, and answers the Discogs source's mutation reply.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_apply_command(services::CommandTable& table);

}  // namespace kerbonix::commands
