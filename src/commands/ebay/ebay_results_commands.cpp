/*
 * Fetches eBay results for a listing as a command. The decoded arguments are moved into a
 * GetEbayResultsRequest, the fetch runs with the app handle and the AppState, and its outcome is
 * answered as a projection response. Missing search options stay unset for the fetch to settle,
 * except for preserveMatch, which is given its default here. An error from the state or the fetch
 * becomes the command's answer.
 */
#include "commands/ebay/ebay_results_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "ebay/results/results_fetch.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace ebay_results_commands_detail {

// Counts are JSON integers of 0 or more: a negative or fractional number is
// refused before the fetch starts.
struct GetEbayResultsArgs {
  ListingId listing_id;
  std::optional<std::string> query;
  std::optional<std::uint64_t> page_count;
  std::optional<std::uint64_t> page_size;
  // Unset counts as false, so a caller that wants the match kept has to ask for it with true.
  std::optional<bool> preserve_match;
  std::optional<std::string> category_id;
  std::optional<std::string> fallback_query;
};

}  // namespace ebay_results_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace ebay_results_args = commands::ebay_results_commands_detail;

// Several members share a type, such as the two counts and the three optional strings, so a key
// paired with the wrong member would still compile and quietly send its value to the wrong place.
template <>
inline constexpr auto kFields<ebay_results_args::GetEbayResultsArgs> =
    fields("GetEbayResultsArgs", field("listingId", &ebay_results_args::GetEbayResultsArgs::listing_id),
           field("query", &ebay_results_args::GetEbayResultsArgs::query),
           field("pageCount", &ebay_results_args::GetEbayResultsArgs::page_count),
           field("pageSize", &ebay_results_args::GetEbayResultsArgs::page_size),
           field("preserveMatch", &ebay_results_args::GetEbayResultsArgs::preserve_match),
           field("categoryId", &ebay_results_args::GetEbayResultsArgs::category_id),
           field("fallbackQuery", &ebay_results_args::GetEbayResultsArgs::fallback_query));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace ebay_results_commands_detail {

Result<Json> get_ebay_results_command(services::CommandContext& ctx, GetEbayResultsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The values are matched by position, so their order must follow the member order of
  // GetEbayResultsRequest. Swapping pageCount and pageSize would compile without complaint: 2
  // pages of 50 would be requested as 50 pages of 2.
  const ebay::results::GetEbayResultsRequest request{
      std::move(args.listing_id),  std::move(args.query),       args.page_count, args.page_size,
      args.preserve_match.value_or(false), std::move(args.category_id), std::move(args.fallback_query)};
  // The request is const and outlives the call. This fetch takes the app handle before the state,
  // the reverse of the order used by the apply and clear calls.
  return sources::pipeline::source_projection_response_to_json(
      TRY(ebay::results::get_ebay_results(ctx.app(), *state, request)));
}

}  // namespace ebay_results_commands_detail

void register_ebay_results_commands(services::CommandTable& table) {
  using namespace ebay_results_commands_detail;
  services::add_command<GetEbayResultsArgs>(table, "get_ebay_results", get_ebay_results_command);
}

}  // namespace kerbonix::commands
