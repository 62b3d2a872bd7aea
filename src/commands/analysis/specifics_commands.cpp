#include "commands/analysis/specifics_commands.hpp"

#include <nlohmann/json.hpp>

#include "analysis/lot_mode_override.hpp"
#include "analysis/short_titles.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> suggest_short_titles(services::CommandContext& ctx) {
  const auto listing_id = TRY(services::arg<std::string>(ctx, "listingId"));
  const auto title = TRY(services::arg<std::string>(ctx, "title"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(analysis::suggest_short_titles(*state->db, listing_id, title)));
}

Result<Json> set_listing_kerboai_lot_mode_override(services::CommandContext& ctx) {
  const auto listing_id = TRY(services::arg<std::string>(ctx, "listingId"));
  const auto mode = TRY(services::optional_arg<std::string>(ctx, "mode"));
  AppState* state = TRY(ctx.state());
  TRY(analysis::set_listing_kerboai_lot_mode_override(ctx.app(), *state, listing_id, mode));
  return Json(nullptr);
}

}  // namespace

void register_analysis_followup_commands(services::CommandTable& table) {
  table.add("suggest_short_titles", suggest_short_titles);
  table.add("set_listing_kerboai_lot_mode_override", set_listing_kerboai_lot_mode_override);
}

}  // namespace kerbonix::commands
