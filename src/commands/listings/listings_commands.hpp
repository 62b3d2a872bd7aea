#pragma once
// The listing commands: the reads (list_listings, search_listings,
// get_listing), save_listing_source_custom_picks, and the editing commands.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_listings_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
