#pragma once
// The listing synchronisation command: sync_marketplace_statuses.

namespace kerbonix::app {
class CommandTable;
}

namespace kerbonix::commands {

void register_listings_sync_commands(app::CommandTable& table);

}  // namespace kerbonix::commands
