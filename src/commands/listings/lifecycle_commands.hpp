#pragma once
// The commands on a listing that is live on eBay: revise_listing and
// end_listing_on_ebay.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_listing_lifecycle_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
