#include "commands/listings/item_snapshot_commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/listings/listing_by_id_args.hpp"
#include "core/listing_id.hpp"
#include "ebay/api/item_snapshot.hpp"
#include "ebay/lifecycle/item_snapshot_refresh.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

// Answers the snapshot in the form it is stored in, so the faces see the very
// value the listing now holds.
Result<Json> refresh_ebay_item_snapshot(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return ebay::api::item_snapshot_json_value(
      TRY(ebay::lifecycle::refresh_ebay_item_snapshot(ctx.app(), *state->db, args.id)));
}

}  // namespace

void register_item_snapshot_commands(services::CommandTable& table) {
  services::add_command<ListingByIdArgs>(table, "refresh_ebay_item_snapshot", refresh_ebay_item_snapshot);
}

}  // namespace kerbonix::commands
