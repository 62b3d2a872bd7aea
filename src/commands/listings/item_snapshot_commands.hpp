#pragma once
// The eBay item snapshot command: refresh_ebay_item_snapshot.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_item_snapshot_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
