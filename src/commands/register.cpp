#include "commands/register.hpp"

#include "app/command_table.hpp"
#include "commands/settings/register_settings.hpp"

namespace kerbonix::commands {

void register_all(app::CommandTable& table) {
  register_settings_commands(table);
}

}  // namespace kerbonix::commands
