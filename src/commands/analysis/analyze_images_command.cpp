/*
 * Registers the analyze_images command, which reads the listing id from the call, runs the image
 * analysis and returns its response as JSON.
 */
#include "commands/analysis/analyze_images_command.hpp"

#include <nlohmann/json.hpp>

#include "analysis/analyze_images.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<services::CommandAnswer> analyze_images(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState* state = TRY(ctx.state());
  kerboai::AnalyzeResponse answer = TRY(analysis::analyze_images(*state, ctx.app(), listing_id));
  // The response is already JSON text at this point and is handed over as such, not built up again
  // as a Json value.
  return services::RawJsonText{kerboai::analyze_response_json_text(answer)};
}

}  // namespace

void register_analyze_images_command(services::CommandTable& table) { table.add("analyze_images", analyze_images); }

}  // namespace kerbonix::commands
