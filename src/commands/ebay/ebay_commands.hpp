#pragma once
// The eBay account commands: list_ebay_campaigns, sync_ebay_marketplace.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
