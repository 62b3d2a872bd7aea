#pragma once
// The photo library's commands: folders, assignment, ordering, the photo lists
// and deletion.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_photo_library_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
