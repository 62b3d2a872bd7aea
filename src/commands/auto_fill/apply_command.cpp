#include "commands/auto_fill/apply_command.hpp"

#include <optional>
#include <string>

#include "auto_fill/plan/apply.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {
namespace {

struct ApplyAutoFillValuesArgs {
  ListingId listing_id;
  std::optional<auto_fill::inputs::ApplyAutoFillValuesOptions> options;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ApplyAutoFillValuesArgs> =
    fields("ApplyAutoFillValuesArgs", field("listingId", &commands::ApplyAutoFillValuesArgs::listing_id),
           field("options", &commands::ApplyAutoFillValuesArgs::options));
}  // namespace kerbonix::records

namespace kerbonix::commands {
namespace {

Result<Json> apply_auto_fill_values_command(services::CommandContext& ctx, ApplyAutoFillValuesArgs&& args) {
  AppState* state = TRY(ctx.state());
  auto result = auto_fill::plan::apply_auto_fill_values(
      ctx.app(), *state, args.listing_id, args.options.value_or(auto_fill::inputs::ApplyAutoFillValuesOptions{}));
  if (!result) return fail(std::move(result.error()));
  return auto_fill::plan::write_result_to_json(*result);
}

}  // namespace

void register_auto_fill_apply_command(services::CommandTable& table) {
  services::add_command<ApplyAutoFillValuesArgs>(table, "apply_auto_fill_values", apply_auto_fill_values_command);
}

}  // namespace kerbonix::commands
