#pragma once
// The publishing queue's commands: publish_listing_now, cancel_publish_listing
// and resume_publish_worker.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_publish_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
