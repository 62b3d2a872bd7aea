/*
 * Passes publishing requests to the eBay publish queue: publish a listing, cancel its publishing,
 * or resume the worker. Each handler hands over the app and the whole AppState, and answers null
 * once the queue function reports success. That null says only that the call succeeded; it carries
 * no publishing result.
 */
#include "commands/listings/publish_commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/listings/listing_by_id_args.hpp"
#include "ebay/publishing/publish_queue.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> publish_listing_now(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::publishing::publish_listing_now(ctx.app(), *state, args.id));
  return Json(nullptr);
}

Result<Json> cancel_publish_listing(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::publishing::cancel_publish_listing(ctx.app(), *state, args.id));
  return Json(nullptr);
}

// Takes no arguments, so it has no args parameter and is registered without an argument type.
Result<Json> resume_publish_worker(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::publishing::resume_publish_worker(ctx.app(), *state));
  return Json(nullptr);
}

}  // namespace

void register_publish_commands(services::CommandTable& table) {
  services::add_command<ListingByIdArgs>(table, "publish_listing_now", publish_listing_now);
  services::add_command<ListingByIdArgs>(table, "cancel_publish_listing", cancel_publish_listing);
  services::add_command(table, "resume_publish_worker", resume_publish_worker);
}

}  // namespace kerbonix::commands
