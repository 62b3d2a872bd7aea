#pragma once
// The listing read commands: list_listings, search_listings, get_listing and
// save_listing_source_custom_picks.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_listings_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
