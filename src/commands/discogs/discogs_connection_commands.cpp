/*
 * Manages the link to a Discogs account: checking it, dropping it and signing in. The handlers
 * work on the main database in the app state, and those that can change the settings announce it
 * through announce_settings_changed once their work has succeeded. Sign-in takes two calls, first
 * discogs_request_token, which can start the listener for the redirect, then
 * discogs_exchange_token with the verifier.
 */
#include "commands/discogs/discogs_connection_commands.hpp"

#include "core/log.hpp"
#include "records/fields.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/events.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_oauth_listener.hpp"
#include "sources/discogs/discogs_sign_in.hpp"

namespace kerbonix::commands {
namespace {
struct DiscogsExchangeTokenArgs {
  std::string verifier;
};
}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::DiscogsExchangeTokenArgs> =
    fields("DiscogsExchangeTokenArgs", field("verifier", &commands::DiscogsExchangeTokenArgs::verifier));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// The settings are stored by then: a page that missed the event still reads
// them on its next look, so the command keeps its answer.
void announce_settings_changed(services::CommandContext& ctx) {
  // The error ends here as a warning and is not returned, which is why the function has no result
  // for its callers to check.
  if (auto emitted = services::emit_settings_changed(ctx.app()); !emitted) {
    log_warn("Discogs: the settings were saved, but the page could not be told: {}", emitted.error().message);
  }
}

Result<Json> refresh_discogs_connection_status_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  // Not being connected is a normal answer, false; only a refresh that fails leaves through TRY,
  // and then no event is sent.
  const bool connected = TRY(discogs::refresh_discogs_connection(*state->db));
  announce_settings_changed(ctx);
  return Json(connected);
}

Result<Json> discogs_disconnect_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(discogs::disconnect_discogs(*state->db));
  // Must follow the disconnect: a page that reacts by reading the settings would otherwise still
  // find the old ones.
  announce_settings_changed(ctx);
  return Json(nullptr);
}

Result<Json> discogs_healthcheck_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  // The result is returned whole, error included, and no settings event is sent.
  return discogs::discogs_health(*state->db);
}

Result<Json> discogs_request_token_command(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  platform::AppHandle& app = ctx.app();
  // The redirect is supplied by request_discogs_token, so starting the listener is passed in as a
  // callback that receives it. The callback refers to the app handle without copying it, so it
  // must not outlive that handle.
  Json answer = TRY(discogs::request_discogs_token(*state->db, [&app](const discogs::DiscogsLoopbackRedirect& redirect) {
    return discogs::start_discogs_oauth_listener(app, redirect);
  }));
  // The answer is held back until the event has been tried; a failed event does not change it.
  announce_settings_changed(ctx);
  return answer;
}

Result<Json> discogs_exchange_token_command(services::CommandContext& ctx, DiscogsExchangeTokenArgs&& args) {
  AppState* state = TRY(ctx.state());
  // A failed exchange returns here, so the page is not told of a change that did not happen.
  TRY_VOID(discogs::exchange_discogs_token(*state->db, args.verifier));
  announce_settings_changed(ctx);
  return Json(nullptr);
}

}  // namespace

void register_discogs_connection_commands(services::CommandTable& table) {
  services::add_command(table, "refresh_discogs_connection_status", refresh_discogs_connection_status_command);
  services::add_command(table, "discogs_disconnect", discogs_disconnect_command);
  services::add_command(table, "discogs_healthcheck", discogs_healthcheck_command);
  services::add_command(table, "discogs_request_token", discogs_request_token_command);
  services::add_command<DiscogsExchangeTokenArgs>(table, "discogs_exchange_token", discogs_exchange_token_command);
}

}  // namespace kerbonix::commands
