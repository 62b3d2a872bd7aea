#pragma once
// The eBay account commands: sign-in (start_ebay_oauth, start_ebay_authnauth,
// exchange_ebay_code, finish_ebay_authnauth), the connection
// (refresh_ebay_connection_status, ebay_disconnect, test_ebay_auth),
// list_ebay_campaigns, sync_ebay_marketplace.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
