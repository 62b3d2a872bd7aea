#pragma once
// The listing editing commands: create_listing, save_listing,
// duplicate_listing and delete_listing.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_listing_draft_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
