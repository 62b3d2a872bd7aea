#include "commands/listings/listings_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> list_listings(services::CommandContext& ctx) {
  auto status = TRY(services::optional_arg<std::string>(ctx, "status"));
  auto ids = TRY(services::optional_arg<std::vector<std::string>>(ctx, "ids"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::list_listings(*state->db, status, ids)));
}

Result<Json> search_listings(services::CommandContext& ctx) {
  auto query = TRY(services::arg<std::string>(ctx, "query"));
  auto limit = TRY(services::optional_arg<std::int64_t>(ctx, "limit"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::search_listings(*state->db, query, limit)));
}

Result<Json> get_listing(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::get_listing(*state->db, id)));
}

Result<Json> save_listing_source_custom_picks(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  auto picks = TRY(services::arg<std::string>(ctx, "sourceCustomPicksJson"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(listings::save_listing_source_custom_picks(*state->db, id, picks));
  return Json(nullptr);
}

}  // namespace

void register_listings_commands(services::CommandTable& table) {
  table.add("list_listings", list_listings);
  table.add("search_listings", search_listings);
  table.add("get_listing", get_listing);
  table.add("save_listing_source_custom_picks", save_listing_source_custom_picks);
}

}  // namespace kerbonix::commands
