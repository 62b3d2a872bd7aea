#pragma once
// `clear_auto_fill_values`: takes back the values Auto Fill wrote on a listing
// once Auto Fill is off there.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_clear_auto_fill_command(services::CommandTable& table);

}  // namespace kerbonix::commands
