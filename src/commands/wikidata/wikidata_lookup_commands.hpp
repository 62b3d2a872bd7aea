#pragma once
// The Wikidata browsing commands: wikidata_search and
// wikidata_get_entity_details.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_wikidata_lookup_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
