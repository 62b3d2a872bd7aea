/*
 * Runs a marketplace status sync on request and answers with its encoded outcome. The command
 * takes no arguments, and when the state or the sync fails, that failure is the answer and nothing
 * is encoded.
 */
#include "commands/listings/sync/sync_commands.hpp"

#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "marketplace/status_sync.hpp"
#include "records/encode.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> sync_marketplace_statuses(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(marketplace::sync_marketplace_statuses(ctx.app(), *state->db)));
}

}  // namespace

void register_listings_sync_commands(services::CommandTable& table) {
  services::add_command(table, "sync_marketplace_statuses", sync_marketplace_statuses);
}

}  // namespace kerbonix::commands
