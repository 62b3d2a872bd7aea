#pragma once
// The eBay results commands of the listing editor's comparables panel:
// get_ebay_results.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_results_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
