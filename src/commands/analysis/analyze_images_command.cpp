#include "commands/analysis/analyze_images_command.hpp"

#include <nlohmann/json.hpp>

#include "analysis/analyze_images.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

struct AnalyzeImagesArgs {
  ListingId listing_id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::AnalyzeImagesArgs> =
    fields("AnalyzeImagesArgs", field("listingId", &commands::AnalyzeImagesArgs::listing_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<services::CommandAnswer> analyze_images(services::CommandContext& ctx, AnalyzeImagesArgs&& args) {
  AppState* state = TRY(ctx.state());
  kerboai::AnalyzeResponse answer = TRY(analysis::analyze_images(*state, ctx.app(), args.listing_id));
  return services::RawJsonText{kerboai::analyze_response_json_text(answer)};
}

}  // namespace

void register_analyze_images_command(services::CommandTable& table) {
  services::add_command<AnalyzeImagesArgs>(table, "analyze_images", analyze_images);
}

}  // namespace kerbonix::commands
