#pragma once
// The commands that store Discogs search results for a listing:
// discogs_search_for_listing and discogs_publish_search_result_for_listing.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_listing_search_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
