#pragma once
// The Wikidata commands that write a listing: wikidata_apply_entity,
// wikidata_clear_entity and wikidata_search_for_listing.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_wikidata_listing_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
