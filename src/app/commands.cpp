/*
 * Fills the command table on first use and returns that same table from then on.
 */
#include "app/dispatch.hpp"
#include "services/command_table.hpp"
#include "commands/register.hpp"

namespace kerbonix::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    commands::register_all(t);
    return t;
  }();
  return table;
}

}  // namespace kerbonix::app
