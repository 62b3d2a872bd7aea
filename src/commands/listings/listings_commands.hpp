#pragma once
// The listing read commands: list_listings, search_listings, get_listing and
// save_listing_source_custom_picks.

namespace kerbonix::app {
class CommandTable;
}

namespace kerbonix::commands {

void register_listings_commands(app::CommandTable& table);

}  // namespace kerbonix::commands
