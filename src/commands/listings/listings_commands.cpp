#include "commands/listings/listings_commands.hpp"

#include "commands/listings/draft_commands.hpp"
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

// Both answer with text written as the rows are read: every listing at once
// must not be held as rows and again as a JSON tree.
Result<services::CommandAnswer> list_listings(services::CommandContext& ctx) {
  auto status = TRY(services::optional_arg<std::string>(ctx, "status"));
  auto ids = TRY(services::optional_listing_ids_arg(ctx, "ids"));
  AppState* state = TRY(ctx.state());
  return services::RawJsonText{TRY(listings::list_listings_json(*state->db, status, ids))};
}

Result<services::CommandAnswer> search_listings(services::CommandContext& ctx) {
  auto query = TRY(services::arg<std::string>(ctx, "query"));
  auto limit = TRY(services::optional_arg<std::int64_t>(ctx, "limit"));
  AppState* state = TRY(ctx.state());
  return services::RawJsonText{TRY(listings::search_listings_json(*state->db, query, limit))};
}

Result<Json> get_listing(services::CommandContext& ctx) {
  auto id = TRY(services::listing_id_arg(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::get_listing(*state->db, id)));
}

Result<Json> save_listing_source_custom_picks(services::CommandContext& ctx) {
  auto id = TRY(services::listing_id_arg(ctx, "id"));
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
  register_listing_draft_commands(table);
}

}  // namespace kerbonix::commands
