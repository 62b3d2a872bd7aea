#pragma once
// The field confidence table of a listing and the preview of switching one
// source's automatic use.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_field_confidence_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
