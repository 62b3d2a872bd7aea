/*
 * Runs eBay sign-in, connection checks, campaign listing and marketplace sync as commands over the
 * shared database pool. A sign-in begins with one of the two start commands, which answer with an
 * authorize URL, and is completed by the exchange or finish command of that flow. Commands with
 * nothing to report answer JSON null on success. The marketplace sync is the longest path: it
 * looks up the id, records how that went, and announces the changed settings last.
 */
#include "commands/ebay/ebay_commands.hpp"

#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/connection_status.hpp"
#include "ebay/api/sign_in.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"

namespace kerbonix::commands {

namespace {

struct ExchangeEbayCodeArgs {
  std::string code;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// The struct sits in an unnamed namespace, yet commands:: reaches it because such a namespace's
// members are visible in the one around it. The entry itself has to be placed in records, where
// kFields belongs.
template <>
inline constexpr auto kFields<commands::ExchangeEbayCodeArgs> =
    fields("ExchangeEbayCodeArgs", field("code", &commands::ExchangeEbayCodeArgs::code));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Common part of both start commands: the flow constant supplies the path word and the label, and
// the answer is the authorize URL. Another flow needs just a constant and a thin handler.
Result<Json> start_ebay_flow(services::CommandContext& ctx, const ebay::api::EbaySignInFlow& flow) {
  AppState* state = TRY(ctx.state());
  return Json(TRY(ebay::api::request_ebay_authorize_url(*state->db, flow.path_word, flow.label)));
}

Result<Json> start_ebay_oauth_command(services::CommandContext& ctx) {
  return start_ebay_flow(ctx, ebay::api::kEbayOauthFlow);
}

Result<Json> start_ebay_authnauth_command(services::CommandContext& ctx) {
  return start_ebay_flow(ctx, ebay::api::kEbayAuthnauthFlow);
}

Result<Json> exchange_ebay_code_command(services::CommandContext& ctx, ExchangeEbayCodeArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::api::exchange_ebay_code(*state->db, ctx.app(), args.code));
  return Json(nullptr);
}

Result<Json> finish_ebay_authnauth_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::api::finish_ebay_authnauth(*state->db, ctx.app()));
  return Json(nullptr);
}

Result<Json> refresh_ebay_connection_status_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return Json(TRY(ebay::api::refresh_ebay_connection_status(*state->db, ctx.app())));
}

Result<Json> ebay_disconnect_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::api::ebay_disconnect(*state->db, ctx.app()));
  return Json(nullptr);
}

Result<Json> test_ebay_auth_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::api::test_ebay_auth(*state->db)));
}

Result<Json> list_ebay_campaigns_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  // The local keeps the returned handle in place while the call works with the client behind it.
  const auto client = services::shared_http_client();
  return records::encode(TRY(ebay::api::list_ebay_campaigns(*state->db, *client)));
}

// Always asks eBay, even with a default stored: the user wants it checked.
Result<Json> sync_ebay_marketplace_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  db::Pool& pool = *state->db;
  // Without a connection the command ends here, before the lookup, and records no sync error.
  const auto context = TRY(ebay::api::ensure_ebay_connected(pool));
  auto found = ebay::api::lookup_account_marketplace_id(pool, services::shared_http_client(), context);
  std::string failure;
  // Two cases are told apart: a lookup error brings its own message, while a lookup that worked
  // but found no marketplace gets a fixed text.
  if (!found) {
    failure = found.error().message;
  } else if (!*found) {
    failure = std::string(ebay::api::kMarketplaceUnresolvedMessage);
  }
  if (!failure.empty()) {
    // The text is stored before it is returned, so it outlasts this call. If storing it fails,
    // that error is returned instead.
    TRY_VOID(ebay::api::record_marketplace_sync_error(pool, failure));
    return fail(std::move(failure));
  }
  // The id is stored before the old sync error is cleared, so a failed write leaves that error
  // standing. The event comes after both writes, so listeners reading the settings then find the
  // new values. The double star unwraps the Result first and the optional inside it second.
  TRY_VOID(ebay::api::store_default_marketplace(pool, **found));
  TRY_VOID(ebay::api::record_marketplace_sync_error(pool, std::nullopt));
  TRY_VOID(services::emit_settings_changed(ctx.app()));
  return Json(**found);
}

}  // namespace

void register_ebay_commands(services::CommandTable& table) {
  services::add_command(table, "list_ebay_campaigns", list_ebay_campaigns_command);
  services::add_command(table, "sync_ebay_marketplace", sync_ebay_marketplace_command);
  services::add_command(table, "start_ebay_oauth", start_ebay_oauth_command);
  services::add_command(table, "start_ebay_authnauth", start_ebay_authnauth_command);
  // The one command here with arguments, and so the one registration that names a struct.
  services::add_command<ExchangeEbayCodeArgs>(table, "exchange_ebay_code", exchange_ebay_code_command);
  services::add_command(table, "finish_ebay_authnauth", finish_ebay_authnauth_command);
  services::add_command(table, "refresh_ebay_connection_status", refresh_ebay_connection_status_command);
  services::add_command(table, "ebay_disconnect", ebay_disconnect_command);
  services::add_command(table, "test_ebay_auth", test_ebay_auth_command);
}

}  // namespace kerbonix::commands
