#include "commands/auto_fill/write_outcomes_command.hpp"

#include <string>

#include "auto_fill/plan/write_outcomes.hpp"
#include "records/encode.hpp"
#include "auto_fill/inputs/records.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> get_auto_fill_projection_write_outcomes(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const std::string bundle_id = TRY(services::arg<std::string>(ctx, "bundleId"));
  const std::string source_snapshot_hash = TRY(services::arg<std::string>(ctx, "sourceSnapshotHash"));
  AppState* state = TRY(ctx.state());
  // Every plan of the bundle counts here, whether or not the core holds its rows.
  const auto outcomes = TRY(auto_fill::plan::compute_projection_write_outcomes(
      *state, listing_id, bundle_id, source_snapshot_hash, true));
  return records::encode(outcomes);
}

}  // namespace

void register_write_outcomes_command(services::CommandTable& table) {
  table.add("get_auto_fill_projection_write_outcomes", get_auto_fill_projection_write_outcomes);
}

}  // namespace kerbonix::commands
