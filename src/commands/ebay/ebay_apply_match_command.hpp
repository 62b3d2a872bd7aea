#pragma once
// ebay_apply_match: takes one comparable eBay listing over as the listing's
// match and answers the eBay source's mutation reply with the stored results.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_apply_match_command(services::CommandTable& table);

}  // namespace kerbonix::commands
