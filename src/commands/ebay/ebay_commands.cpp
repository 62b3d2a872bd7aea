#include "commands/ebay/ebay_commands.hpp"

#include "ebay/api/campaign_cache.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/http_client.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> list_ebay_campaigns_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  const auto client = services::shared_http_client();
  return records::encode(TRY(ebay::api::list_ebay_campaigns(*state->db, *client)));
}

}  // namespace

void register_ebay_commands(services::CommandTable& table) {
  services::add_command(table, "list_ebay_campaigns", list_ebay_campaigns_command);
}

}  // namespace kerbonix::commands
