#pragma once
// The Discogs browsing commands: discogs_search, discogs_artist,
// discogs_label, discogs_artist_releases, discogs_label_releases and
// discogs_preview.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_lookup_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
