/*
 * Offers two ways to remove eBay data from a listing, one for its match and one for its stored
 * results. Both fetch the AppState, replace missing options with fixed defaults and leave the
 * removal to ebay::results. They answer in different shapes: clearing the match gives a mutation
 * response, clearing the results a projection response, so a caller cannot read one as the other.
 */
#include "commands/ebay/ebay_clear_commands.hpp"

#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "ebay/results/clear_match.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace ebay_clear_commands_detail {

struct EbayClearMatchArgs {
  ListingId listing_id;
  // Optional because the command also works without naming an item; the value is passed on unset
  // in that case and not replaced by an empty string.
  std::optional<std::string> item_id;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
};

// Has neither an item nor a scope, since this command acts on the stored results as a whole. It
// still takes an origin, with the same default as the other command.
struct ClearEbayResultsArgs {
  ListingId listing_id;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
};

}  // namespace ebay_clear_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace ebay_clear_args = commands::ebay_clear_commands_detail;

template <>
inline constexpr auto kFields<ebay_clear_args::EbayClearMatchArgs> =
    fields("EbayClearMatchArgs", field("listingId", &ebay_clear_args::EbayClearMatchArgs::listing_id),
           field("itemId", &ebay_clear_args::EbayClearMatchArgs::item_id),
           field("clearOrigin", &ebay_clear_args::EbayClearMatchArgs::clear_origin),
           field("clearScope", &ebay_clear_args::EbayClearMatchArgs::clear_scope));

template <>
inline constexpr auto kFields<ebay_clear_args::ClearEbayResultsArgs> =
    fields("ClearEbayResultsArgs", field("listingId", &ebay_clear_args::ClearEbayResultsArgs::listing_id),
           field("clearOrigin", &ebay_clear_args::ClearEbayResultsArgs::clear_origin));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace ebay_clear_commands_detail {

namespace sp = sources::pipeline;

Result<Json> ebay_clear_match_command(services::CommandContext& ctx, EbayClearMatchArgs&& args) {
  // TRY leaves the function on an error before the star is applied, so the reference is bound to
  // the pointer of a successful lookup.
  AppState& state = *TRY(ctx.state());
  // A bare call with a listing id counts as a clear by the user, limited to the origin scope. Code
  // that clears on its own behalf has to send its clearOrigin, or it is taken for the user.
  return sp::source_mutation_response_to_json(TRY(ebay::results::ebay_clear_match(
      state, ctx.app(), args.listing_id, args.item_id, args.clear_origin.value_or(sp::SourceMatchClearOrigin::user),
      args.clear_scope.value_or(sp::SourceSelectionClearScope::origin))));
}

Result<Json> clear_ebay_results_command(services::CommandContext& ctx, ClearEbayResultsArgs&& args) {
  AppState& state = *TRY(ctx.state());
  // Keep this default equal to the one in ebay_clear_match, so that leaving out clearOrigin means
  // the same in both commands.
  return sp::source_projection_response_to_json(TRY(ebay::results::clear_ebay_results(
      state, ctx.app(), args.listing_id, args.clear_origin.value_or(sp::SourceMatchClearOrigin::user))));
}

}  // namespace ebay_clear_commands_detail

void register_ebay_clear_commands(services::CommandTable& table) {
  using namespace ebay_clear_commands_detail;
  services::add_command<EbayClearMatchArgs>(table, "ebay_clear_match", ebay_clear_match_command);
  services::add_command<ClearEbayResultsArgs>(table, "clear_ebay_results", clear_ebay_results_command);
}

}  // namespace kerbonix::commands
