/*
 * Offers the filling of the marketplace category caches as a command. The optional list of
 * marketplaces goes from JSON through the argument struct straight to the prewarm call, and the
 * entries it returns are encoded as the answer.
 */
#include "commands/ebay/category_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "ebay/categories/category_prewarm.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace category_commands_detail {

struct PrewarmMarketplaceCategoryCachesArgs {
  // Unset and empty are different values, and both reach the prewarm call as they are; collapsing
  // one into the other here would hide from it what the caller sent.
  std::optional<std::vector<std::string>> marketplaces;
};

}  // namespace category_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::category_commands_detail::PrewarmMarketplaceCategoryCachesArgs> =
    fields("PrewarmMarketplaceCategoryCachesArgs",
           field("marketplaces", &commands::category_commands_detail::PrewarmMarketplaceCategoryCachesArgs::marketplaces));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace category_commands_detail {

// Answers one entry per marketplace; failures are entries, never the answer.
Result<Json> prewarm_marketplace_category_caches_command(services::CommandContext& ctx,
                                                         PrewarmMarketplaceCategoryCachesArgs&& args) {
  AppState* state = TRY(ctx.state());
  // There is no TRY around the prewarm call because it returns its entries directly and not a
  // Result. That leaves a missing AppState as the failure this handler passes on itself.
  return records::encode(ebay::categories::prewarm_marketplace_category_caches(*state, args.marketplaces));
}

}  // namespace category_commands_detail

void register_ebay_category_commands(services::CommandTable& table) {
  services::add_command<category_commands_detail::PrewarmMarketplaceCategoryCachesArgs>(
      table, "prewarm_marketplace_category_caches", category_commands_detail::prewarm_marketplace_category_caches_command);
}

}  // namespace kerbonix::commands
