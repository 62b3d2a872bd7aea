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

struct ClearAutoFillValuesArgs {
  ListingId listing_id;
  std::optional<auto_fill::inputs::ClearAutoFillValuesOptions> options;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ClearAutoFillValuesArgs> =
    fields("ClearAutoFillValuesArgs", field("listingId", &commands::ClearAutoFillValuesArgs::listing_id),
           field("options", &commands::ClearAutoFillValuesArgs::options));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<services::CommandAnswer> clear_auto_fill_values_command(services::CommandContext& ctx,
                                                               ClearAutoFillValuesArgs&& args) {
  AppState* state = TRY(ctx.state());
  const auto result =
      TRY(auto_fill::plan::clear_auto_fill_values(ctx.app(), *state, args.listing_id, args.options));
  return services::RawJsonText{TRY(auto_fill::plan::serialize_apply_field_values_result(result))};
}

}  // namespace

void register_clear_auto_fill_command(services::CommandTable& table) {
  services::add_command<ClearAutoFillValuesArgs>(table, "clear_auto_fill_values", clear_auto_fill_values_command);
}

}  // namespace kerbonix::commands
