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

struct ProjectionWriteOutcomesArgs {
  ListingId listing_id;
  std::string bundle_id;
  std::string source_snapshot_hash;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ProjectionWriteOutcomesArgs> =
    fields("ProjectionWriteOutcomesArgs", field("listingId", &commands::ProjectionWriteOutcomesArgs::listing_id),
           field("bundleId", &commands::ProjectionWriteOutcomesArgs::bundle_id),
           field("sourceSnapshotHash", &commands::ProjectionWriteOutcomesArgs::source_snapshot_hash));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> get_auto_fill_projection_write_outcomes(services::CommandContext& ctx,
                                                     ProjectionWriteOutcomesArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Every plan of the bundle counts here, whether or not the core holds its rows.
  const auto outcomes = TRY(auto_fill::plan::compute_projection_write_outcomes(
      *state, args.listing_id, args.bundle_id, args.source_snapshot_hash, true));
  return records::encode(outcomes);
}

}  // namespace

void register_write_outcomes_command(services::CommandTable& table) {
  services::add_command<ProjectionWriteOutcomesArgs>(table, "get_auto_fill_projection_write_outcomes",
                                                     get_auto_fill_projection_write_outcomes);
}

}  // namespace kerbonix::commands
