#pragma once
// get_auto_fill_plan: what Auto Fill would do to a listing, without writing.

#include "services/command_table.hpp"

namespace kerbonix::commands {

void register_auto_fill_plan_command(services::CommandTable& table);

}  // namespace kerbonix::commands
