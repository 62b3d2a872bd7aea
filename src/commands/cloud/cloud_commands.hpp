#pragma once
// The page's generic cloud request command: cloud_request_json.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_cloud_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
