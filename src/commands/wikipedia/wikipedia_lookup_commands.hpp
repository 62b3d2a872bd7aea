#pragma once
// The Wikipedia browsing commands: wikipedia_search and wikipedia_fetch_sections.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_wikipedia_lookup_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
