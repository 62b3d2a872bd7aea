#include "commands/bestbuy/bestbuy_listing_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/bestbuy/bestbuy_listing_search.hpp"
#include "sources/bestbuy/bestbuy_lookup.hpp"

namespace kerbonix::commands {

namespace bestbuy_listing_commands_detail {

struct BestBuySearchForListingArgs {
  ListingId listing_id;
  std::string query;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
  std::optional<bool> append;
};

struct BestBuyLookupArgs {
  ListingId listing_id;
  std::optional<std::string> upc;
  std::optional<std::string> model_number;
  std::optional<std::string> query;
};

}  // namespace bestbuy_listing_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace bestbuy_listing_args = commands::bestbuy_listing_commands_detail;

template <>
inline constexpr auto kFields<bestbuy_listing_args::BestBuySearchForListingArgs> =
    fields("BestBuySearchForListingArgs",
           field("listingId", &bestbuy_listing_args::BestBuySearchForListingArgs::listing_id),
           field("query", &bestbuy_listing_args::BestBuySearchForListingArgs::query),
           field("page", &bestbuy_listing_args::BestBuySearchForListingArgs::page),
           field("pageSize", &bestbuy_listing_args::BestBuySearchForListingArgs::page_size),
           field("append", &bestbuy_listing_args::BestBuySearchForListingArgs::append));

template <>
inline constexpr auto kFields<bestbuy_listing_args::BestBuyLookupArgs> =
    fields("BestBuyLookupArgs", field("listingId", &bestbuy_listing_args::BestBuyLookupArgs::listing_id),
           field("upc", &bestbuy_listing_args::BestBuyLookupArgs::upc),
           field("modelNumber", &bestbuy_listing_args::BestBuyLookupArgs::model_number),
           field("query", &bestbuy_listing_args::BestBuyLookupArgs::query));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace bestbuy_listing_commands_detail {

namespace bestbuy = sources::bestbuy;

Result<Json> bestbuy_search_for_listing(services::CommandContext& ctx, BestBuySearchForListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  bestbuy::BestBuySearchForListingRequest request;
  request.listing_id = std::move(args.listing_id);
  request.query = std::move(args.query);
  request.page = args.page;
  request.page_size = args.page_size;
  request.append = args.append.value_or(false);
  return bestbuy::serialize_bestbuy_search_projection_response(
      TRY(bestbuy::search_bestbuy_for_listing(*state, ctx.app(), request)));
}

Result<Json> bestbuy_lookup(services::CommandContext& ctx, BestBuyLookupArgs&& args) {
  AppState* state = TRY(ctx.state());
  bestbuy::BestBuyLookupRequest request;
  request.listing_id = std::move(args.listing_id);
  request.upc = std::move(args.upc);
  request.model_number = std::move(args.model_number);
  request.query = std::move(args.query);
  return bestbuy::serialize_bestbuy_lookup_projection_response(
      TRY(bestbuy::lookup_bestbuy_for_listing(*state, ctx.app(), request)));
}

}  // namespace bestbuy_listing_commands_detail

void register_bestbuy_listing_commands(services::CommandTable& table) {
  using namespace bestbuy_listing_commands_detail;
  services::add_command<BestBuySearchForListingArgs>(table, "bestbuy_search_for_listing", bestbuy_search_for_listing);
  services::add_command<BestBuyLookupArgs>(table, "bestbuy_lookup", bestbuy_lookup);
}

}  // namespace kerbonix::commands
