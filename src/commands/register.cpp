#include "commands/register.hpp"

#include "services/command_table.hpp"
#include "commands/jobs/jobs_commands.hpp"
#include "commands/listings/listings_commands.hpp"
#include "commands/listings/sync/sync_commands.hpp"
#include "commands/settings/register_settings.hpp"
#include "commands/sources/source_selection_commands.hpp"
#include "commands/templates/templates_commands.hpp"

namespace kerbonix::commands {

void register_all(services::CommandTable& table) {
  register_settings_commands(table);
  register_listings_commands(table);
  register_listings_sync_commands(table);
  register_jobs_commands(table);
  register_templates_commands(table);
  register_source_selection_commands(table);
}

}  // namespace kerbonix::commands
