#include "commands/register.hpp"

#include "app/command_table.hpp"
#include "commands/listings/listings_commands.hpp"

namespace kerbonix::commands {

void register_all(app::CommandTable& table) {
  register_listings_commands(table);
}

}  // namespace kerbonix::commands
