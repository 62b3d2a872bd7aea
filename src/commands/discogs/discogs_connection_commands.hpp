#pragma once
// The Discogs account commands: the connection (refresh_discogs_connection_status,
// discogs_disconnect, discogs_healthcheck) and the sign-in (discogs_request_token,
// discogs_exchange_token).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_discogs_connection_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
