#include "commands/auto_fill/clear_command.hpp"

#include <optional>
#include <string>

#include "auto_fill/plan/clear.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "auto_fill/inputs/options.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<services::CommandAnswer> clear_auto_fill_values_command(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto options = TRY(services::optional_arg<auto_fill::inputs::ClearAutoFillValuesOptions>(ctx, "options"));
  AppState* state = TRY(ctx.state());
  const auto result = TRY(auto_fill::plan::clear_auto_fill_values(ctx.app(), *state, listing_id, options));
  return services::RawJsonText{TRY(auto_fill::plan::serialize_apply_field_values_result(result))};
}

}  // namespace

void register_clear_auto_fill_command(services::CommandTable& table) {
  table.add("clear_auto_fill_values", clear_auto_fill_values_command);
}

}  // namespace kerbonix::commands
