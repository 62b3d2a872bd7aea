/*
 * Serves the reads of stored listings and the saving of source custom picks. The list and search
 * handlers pass on JSON text that the listings module has already written, while get_listing
 * encodes one record into a Json value, so two answer types are in use here. The handlers work on
 * the database alone and do not use the app handle. Registering this group also registers the
 * listing editing commands.
 */
#include "commands/listings/listings_commands.hpp"

#include "commands/listings/listing_by_id_args.hpp"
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

// Absent ids and an empty ids array stay distinct in this type: the first is an empty optional,
// the second an optional holding an empty vector. Both are passed on as they are.
struct ListListingsArgs {
  std::optional<std::string> status;
  std::optional<std::vector<ListingId>> ids;
};

// The limit is optional and is not checked or given a default here; the query is a plain string.
struct SearchListingsArgs {
  std::string query;
  std::optional<std::int64_t> limit;
};


// The picks travel as one string that itself contains JSON. This layer neither parses nor checks
// it.
struct SaveSourceCustomPicksArgs {
  ListingId id;
  std::string source_custom_picks_json;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ListListingsArgs> =
    fields("ListListingsArgs", field("status", &commands::ListListingsArgs::status),
           field("ids", &commands::ListListingsArgs::ids));
template <>
inline constexpr auto kFields<commands::SearchListingsArgs> =
    fields("SearchListingsArgs", field("query", &commands::SearchListingsArgs::query),
           field("limit", &commands::SearchListingsArgs::limit));
// The left-hand names are the keys callers send, so renaming a C++ member is harmless to them but
// changing a key is not.
template <>
inline constexpr auto kFields<commands::SaveSourceCustomPicksArgs> =
    fields("SaveSourceCustomPicksArgs", field("id", &commands::SaveSourceCustomPicksArgs::id),
           field("sourceCustomPicksJson", &commands::SaveSourceCustomPicksArgs::source_custom_picks_json));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Both answer with text written as the rows are read: every listing at once
// must not be held as rows and again as a JSON tree.
Result<services::CommandAnswer> list_listings(services::CommandContext& ctx, ListListingsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // RawJsonText marks the string as finished JSON. Wrapped in Json instead, it would become one
  // quoted string value rather than an array or object.
  return services::RawJsonText{TRY(listings::list_listings_json(*state->db, args.status, args.ids))};
}

Result<services::CommandAnswer> search_listings(services::CommandContext& ctx, SearchListingsArgs&& args) {
  AppState* state = TRY(ctx.state());
  return services::RawJsonText{TRY(listings::search_listings_json(*state->db, args.query, args.limit))};
}

// A single record is small enough to be built as a JSON tree, so this handler uses the ordinary
// encoder.
Result<Json> get_listing(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::get_listing(*state->db, args.id.view())));
}

Result<Json> save_listing_source_custom_picks(services::CommandContext& ctx, SaveSourceCustomPicksArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(listings::save_listing_source_custom_picks(*state->db, args.id.view(), args.source_custom_picks_json));
  return Json(nullptr);
}

}  // namespace

void register_listings_commands(services::CommandTable& table) {
  services::add_command<ListListingsArgs>(table, "list_listings", list_listings);
  services::add_command<SearchListingsArgs>(table, "search_listings", search_listings);
  services::add_command<ListingByIdArgs>(table, "get_listing", get_listing);
  services::add_command<SaveSourceCustomPicksArgs>(table, "save_listing_source_custom_picks",
                                                   save_listing_source_custom_picks);
  // The editing commands enter the table through this call, and register_all has no call of its
  // own for them. Without this line create_listing, save_listing, duplicate_listing and
  // delete_listing would be missing.
  register_listing_draft_commands(table);
}

}  // namespace kerbonix::commands
