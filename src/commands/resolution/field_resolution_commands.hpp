#pragma once
// The field resolution commands: the read-only preview of what the resolver
// would choose for each field, and the recomputation of a listing's stored
// field provenance.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_field_resolution_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
