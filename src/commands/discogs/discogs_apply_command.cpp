/*
 * Carries a request to apply a Discogs match from the page to the Discogs source code. The
 * arguments are decoded into one struct through kFields, the handler adds the app state and the
 * app handle, and apply_discogs_match does the work. Its response is turned into JSON by the
 * shared pipeline serializer, while an error from any step is returned in its place.
 */
#include "commands/discogs/discogs_apply_command.hpp"

#include <optional>
#include <utility>

#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/discogs/apply_match.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace discogs_apply_command_detail {

struct DiscogsApplyMatchArgs {
  ListingId listing_id;
  sources::discogs::DiscogsMatchInput match_input;  // object or array form
  // No default is chosen here: an absent origin reaches apply_discogs_match as an empty optional.
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
};

}  // namespace discogs_apply_command_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace discogs_apply_args = commands::discogs_apply_command_detail;

// The keys in quotes are what the page must send; renaming a member leaves them alone, but
// changing a key breaks the callers.
template <>
inline constexpr auto kFields<discogs_apply_args::DiscogsApplyMatchArgs> =
    fields("DiscogsApplyMatchArgs", field("listingId", &discogs_apply_args::DiscogsApplyMatchArgs::listing_id),
           field("matchInput", &discogs_apply_args::DiscogsApplyMatchArgs::match_input),
           field("useOrigin", &discogs_apply_args::DiscogsApplyMatchArgs::use_origin));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace discogs_apply_command_detail {

Result<Json> discogs_apply_match_command(services::CommandContext& ctx, DiscogsApplyMatchArgs&& args) {
  // Without app state the command ends here, before anything is applied.
  AppState* state = TRY(ctx.state());
  return sources::pipeline::source_mutation_response_to_json(TRY(sources::discogs::apply_discogs_match(
      *state, ctx.app(), args.listing_id, args.match_input, args.use_origin)));
}

}  // namespace discogs_apply_command_detail

void register_discogs_apply_command(services::CommandTable& table) {
  services::add_command<discogs_apply_command_detail::DiscogsApplyMatchArgs>(
      table, "discogs_apply_match", discogs_apply_command_detail::discogs_apply_match_command);
}

}  // namespace kerbonix::commands
