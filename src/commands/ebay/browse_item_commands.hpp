#pragma once
// The eBay item commands of the results panel: get_ebay_browse_item (fetched,
// the cache first) and get_cached_ebay_browse_item (the cache only).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_browse_item_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
