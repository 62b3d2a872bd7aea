#pragma once
// The listing synchronisation command: sync_marketplace_statuses.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_listings_sync_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
