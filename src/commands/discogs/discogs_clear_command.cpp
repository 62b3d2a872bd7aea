/*
 * Turns the page's arguments into a DiscogsClearMatchRequest and has the Discogs source carry it
 * out. Two of the optional arguments get a default on the way, while the lot index and the
 * candidate key stay optional in the request. The result goes back through the pipeline's mutation
 * serializer, and any error ends the command with that error.
 */
#include "commands/discogs/discogs_clear_command.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/discogs/clear_match.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace discogs_clear_command_detail {

// Only the listing id is required; the optional members narrow or describe the clearing.
struct DiscogsClearMatchArgs {
  ListingId listing_id;
  // Copied as it is, so an absent index stays different from index 0.
  std::optional<std::int64_t> lot_index;
  std::optional<std::string> candidate_key;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
};

}  // namespace discogs_clear_command_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace discogs_clear_args = commands::discogs_clear_command_detail;

template <>
inline constexpr auto kFields<discogs_clear_args::DiscogsClearMatchArgs> =
    fields("DiscogsClearMatchArgs", field("listingId", &discogs_clear_args::DiscogsClearMatchArgs::listing_id),
           field("lotIndex", &discogs_clear_args::DiscogsClearMatchArgs::lot_index),
           field("candidateKey", &discogs_clear_args::DiscogsClearMatchArgs::candidate_key),
           field("clearOrigin", &discogs_clear_args::DiscogsClearMatchArgs::clear_origin),
           field("clearScope", &discogs_clear_args::DiscogsClearMatchArgs::clear_scope));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace discogs_clear_command_detail {

namespace sp = sources::pipeline;

Result<Json> discogs_clear_match_command(services::CommandContext& ctx, DiscogsClearMatchArgs&& args) {
  AppState& state = *TRY(ctx.state());
  sources::discogs::DiscogsClearMatchRequest request;
  // The arguments arrive as an rvalue that this handler alone uses, so their strings can be moved;
  // args.listing_id and args.candidate_key must not be read afterwards.
  request.listing_id = std::move(args.listing_id);
  request.lot_index = args.lot_index;
  request.candidate_key = std::move(args.candidate_key);
  // A request with only listingId ends up with origin user, scope origin, and neither a lot index
  // nor a candidate key. The request therefore always holds a definite origin and scope.
  request.origin = args.clear_origin.value_or(sp::SourceMatchClearOrigin::user);
  request.scope = args.clear_scope.value_or(sp::SourceSelectionClearScope::origin);
  return sp::source_mutation_response_to_json(TRY(sources::discogs::discogs_clear_match(state, ctx.app(), request)));
}

}  // namespace discogs_clear_command_detail

void register_discogs_clear_command(services::CommandTable& table) {
  using namespace discogs_clear_command_detail;
  services::add_command<DiscogsClearMatchArgs>(table, "discogs_clear_match", discogs_clear_match_command);
}

}  // namespace kerbonix::commands
