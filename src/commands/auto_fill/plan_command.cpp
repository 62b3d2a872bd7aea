#include "commands/auto_fill/plan_command.hpp"

#include <optional>
#include <string>

#include "auto_fill/plan/plan_preview.hpp"
#include "auto_fill/inputs/options.hpp"
#include "auto_fill/inputs/records.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/not_found.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "auto_fill/plan/plan_response.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/plan_write.hpp"
#include "auto_fill/plan/staged_operations.hpp"
#include "auto_fill/plan/write_outcomes.hpp"
#include "common/uuid.hpp"
#include "auto_fill/inputs/outcome.hpp"

namespace kerbonix::commands {

namespace {

struct GetAutoFillPlanArgs {
  ListingId listing_id;
  std::optional<auto_fill::inputs::ApplyAutoFillValuesOptions> options;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::GetAutoFillPlanArgs> =
    fields("GetAutoFillPlanArgs", field("listingId", &commands::GetAutoFillPlanArgs::listing_id),
           field("options", &commands::GetAutoFillPlanArgs::options));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

using services::kListingNotFound;

Result<services::CommandAnswer> get_auto_fill_plan(services::CommandContext& ctx, GetAutoFillPlanArgs&& args) {
  if (args.listing_id.empty()) return fail(std::string(kListingNotFound));
  AppState* state = TRY(ctx.state());

  const auto_fill::inputs::AutoFillPlanResponse response = TRY(auto_fill::plan::preview_auto_fill_plan(
      *state, args.listing_id, args.options.value_or(auto_fill::inputs::ApplyAutoFillValuesOptions{})));
  return services::RawJsonText{auto_fill::inputs::serialize_auto_fill_plan_response(response)};
}

}  // namespace

void register_auto_fill_plan_command(services::CommandTable& table) {
  services::add_command<GetAutoFillPlanArgs>(table, "get_auto_fill_plan", get_auto_fill_plan);
}

}  // namespace kerbonix::commands
