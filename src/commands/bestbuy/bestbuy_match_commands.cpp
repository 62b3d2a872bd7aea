#include "commands/bestbuy/bestbuy_match_commands.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/bestbuy/bestbuy_apply.hpp"
#include "sources/bestbuy/bestbuy_clear.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace bestbuy_match_commands_detail {

struct BestBuyApplyMatchArgs {
  ListingId listing_id;
  std::int64_t sku = 0;
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
};

struct BestBuyClearMatchArgs {
  ListingId listing_id;
  std::optional<std::int64_t> sku;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
};

}  // namespace bestbuy_match_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace bestbuy_match_args = commands::bestbuy_match_commands_detail;

template <>
inline constexpr auto kFields<bestbuy_match_args::BestBuyApplyMatchArgs> =
    fields("BestBuyApplyMatchArgs", field("listingId", &bestbuy_match_args::BestBuyApplyMatchArgs::listing_id),
           field("sku", &bestbuy_match_args::BestBuyApplyMatchArgs::sku),
           field("useOrigin", &bestbuy_match_args::BestBuyApplyMatchArgs::use_origin));

template <>
inline constexpr auto kFields<bestbuy_match_args::BestBuyClearMatchArgs> =
    fields("BestBuyClearMatchArgs", field("listingId", &bestbuy_match_args::BestBuyClearMatchArgs::listing_id),
           field("sku", &bestbuy_match_args::BestBuyClearMatchArgs::sku),
           field("clearOrigin", &bestbuy_match_args::BestBuyClearMatchArgs::clear_origin),
           field("clearScope", &bestbuy_match_args::BestBuyClearMatchArgs::clear_scope));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace bestbuy_match_commands_detail {

namespace sp = sources::pipeline;

// The reply with the summary in the record's own member order.
Json mutation_reply(const sp::SourceMutationResponse& response) {
  Json reply = sp::source_mutation_response_to_json(response);
  reply["projection"] = response.projection;
  return reply;
}

Result<Json> bestbuy_apply_match_command(services::CommandContext& ctx, BestBuyApplyMatchArgs&& args) {
  AppState* state = TRY(ctx.state());
  return mutation_reply(
      TRY(sources::bestbuy::bestbuy_apply_match(*state, ctx.app(), args.listing_id, args.sku, args.use_origin)));
}

Result<Json> bestbuy_clear_match_command(services::CommandContext& ctx, BestBuyClearMatchArgs&& args) {
  AppState* state = TRY(ctx.state());
  sources::bestbuy::BestBuyClearMatchRequest request;
  request.listing_id = std::move(args.listing_id);
  request.sku = args.sku;
  request.origin = args.clear_origin.value_or(sp::SourceMatchClearOrigin::user);
  request.scope = args.clear_scope.value_or(sp::SourceSelectionClearScope::origin);
  return mutation_reply(TRY(sources::bestbuy::bestbuy_clear_match(*state, ctx.app(), request)));
}

}  // namespace bestbuy_match_commands_detail

void register_bestbuy_match_commands(services::CommandTable& table) {
  using namespace bestbuy_match_commands_detail;
  services::add_command<BestBuyApplyMatchArgs>(table, "bestbuy_apply_match", bestbuy_apply_match_command);
  services::add_command<BestBuyClearMatchArgs>(table, "bestbuy_clear_match", bestbuy_clear_match_command);
}

}  // namespace kerbonix::commands
