#include "commands/ebay/ebay_commands.hpp"

#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "ebay/api/connection_check.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> list_ebay_campaigns_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  const auto client = services::shared_http_client();
  return records::encode(TRY(ebay::api::list_ebay_campaigns(*state->db, *client)));
}

// Always asks eBay, even with a default stored: the user wants it checked.
Result<Json> sync_ebay_marketplace_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  db::Pool& pool = *state->db;
  const auto context = TRY(ebay::api::ensure_ebay_connected(pool));
  auto found = ebay::api::lookup_account_marketplace_id(pool, services::shared_http_client(), context);
  std::string failure;
  if (!found) {
    failure = found.error().message;
  } else if (!*found) {
    failure = std::string(ebay::api::kMarketplaceUnresolvedMessage);
  }
  if (!failure.empty()) {
    TRY_VOID(ebay::api::record_marketplace_sync_error(pool, failure));
    return fail(std::move(failure));
  }
  TRY_VOID(ebay::api::store_default_marketplace(pool, **found));
  TRY_VOID(ebay::api::record_marketplace_sync_error(pool, std::nullopt));
  TRY_VOID(services::emit_settings_changed(ctx.app()));
  return Json(**found);
}

}  // namespace

void register_ebay_commands(services::CommandTable& table) {
  services::add_command(table, "list_ebay_campaigns", list_ebay_campaigns_command);
  services::add_command(table, "sync_ebay_marketplace", sync_ebay_marketplace_command);
}

}  // namespace kerbonix::commands
