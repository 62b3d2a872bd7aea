#pragma once
// The eBay category commands: prewarm_marketplace_category_caches.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_category_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
