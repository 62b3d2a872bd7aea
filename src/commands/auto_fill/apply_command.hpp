#pragma once
// apply_auto_fill_values: fills a listing's fields from its Auto Fill plan.

#include "services/command_table.hpp"

namespace kerbonix::commands {

void register_auto_fill_apply_command(services::CommandTable& table);

}  // namespace kerbonix::commands
