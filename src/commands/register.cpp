#include "commands/register.hpp"

#include "app/command_table.hpp"

namespace kerbonix::commands {

void register_all(app::CommandTable& table) {
  (void)table;
}

}  // namespace kerbonix::commands
