#include "commands/listings/listings_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> list_listings(app::CommandContext& ctx) {
  auto status = TRY(app::optional_arg<std::string>(ctx, "status"));
  auto ids = TRY(app::optional_arg<std::vector<std::string>>(ctx, "ids"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::list_listings(*state->db, status, ids)));
}

Result<Json> search_listings(app::CommandContext& ctx) {
  auto query = TRY(app::arg<std::string>(ctx, "query"));
  auto limit = TRY(app::optional_arg<std::int64_t>(ctx, "limit"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::search_listings(*state->db, query, limit)));
}

Result<Json> get_listing(app::CommandContext& ctx) {
  auto id = TRY(app::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::get_listing(*state->db, id)));
}

Result<Json> save_listing_source_custom_picks(app::CommandContext& ctx) {
  auto id = TRY(app::arg<std::string>(ctx, "id"));
  auto picks = TRY(app::arg<std::string>(ctx, "sourceCustomPicksJson"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(listings::save_listing_source_custom_picks(*state->db, id, picks));
  return Json(nullptr);
}

}  // namespace

void register_listings_commands(app::CommandTable& table) {
  table.add("list_listings", list_listings);
  table.add("search_listings", search_listings);
  table.add("get_listing", get_listing);
  table.add("save_listing_source_custom_picks", save_listing_source_custom_picks);
}

}  // namespace kerbonix::commands
