#pragma once
// The commands that take eBay data away from a listing: ebay_clear_match
// (the match of one item, or all of it) and clear_ebay_results (the stored
// results as a whole).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_clear_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
