#pragma once
// wikipedia_apply_summary, wikipedia_clear_summary and
// wikipedia_search_for_listing: a listing's Wikipedia page summary and its
// search for articles.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_wikipedia_listing_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
