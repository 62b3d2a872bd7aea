#include "commands/auto_fill/apply_command.hpp"

#include <string>

#include "auto_fill/plan/apply.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {
namespace {

Result<Json> apply_auto_fill_values_command(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto options =
      TRY(services::optional_arg<auto_fill::inputs::ApplyAutoFillValuesOptions>(ctx, "options"));
  AppState* state = TRY(ctx.state());
  auto result = auto_fill::plan::apply_auto_fill_values(ctx.app(), *state, listing_id,
                                                       options.value_or(auto_fill::inputs::ApplyAutoFillValuesOptions{}));
  if (!result) return fail(std::move(result.error()));
  return auto_fill::plan::write_result_to_json(*result);
}

}  // namespace

void register_auto_fill_apply_command(services::CommandTable& table) {
  table.add("apply_auto_fill_values", apply_auto_fill_values_command);
}

}  // namespace kerbonix::commands
