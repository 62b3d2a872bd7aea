/*
 * Answers Wikidata queries that are not tied to a listing: a paged entity search and the summary
 * of a single entity. Both handlers read the database from the AppState, pass the language as a
 * borrowed view, and return JSON text that the Wikidata code has already encoded. Because of that
 * they return a CommandAnswer holding raw text and not a Json tree.
 */
#include "commands/wikidata/wikidata_lookup_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "services/command_answer.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/wikidata/wikidata_entity.hpp"
#include "sources/wikidata/wikidata_search.hpp"

namespace kerbonix::commands {

namespace wikidata_lookup_commands_detail {

// There is no listing id here, so the search has nothing to say which listing it serves. An absent
// fresh counts as false in the handler.
struct WikidataSearchArgs {
  std::string query;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> language;
  std::optional<bool> fresh;
};

struct WikidataEntityDetailsArgs {
  std::string entity_id;
  std::optional<std::string> language;
};

}  // namespace wikidata_lookup_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace wikidata_lookup_args = commands::wikidata_lookup_commands_detail;

// Describes the struct for decoding; the quoted keys are the names callers use, and the entry
// order does not have to follow the request.
template <>
inline constexpr auto kFields<wikidata_lookup_args::WikidataSearchArgs> =
    fields("WikidataSearchArgs", field("query", &wikidata_lookup_args::WikidataSearchArgs::query),
           field("limit", &wikidata_lookup_args::WikidataSearchArgs::limit),
           field("offset", &wikidata_lookup_args::WikidataSearchArgs::offset),
           field("language", &wikidata_lookup_args::WikidataSearchArgs::language),
           field("fresh", &wikidata_lookup_args::WikidataSearchArgs::fresh));

template <>
inline constexpr auto kFields<wikidata_lookup_args::WikidataEntityDetailsArgs> =
    fields("WikidataEntityDetailsArgs",
           field("entityId", &wikidata_lookup_args::WikidataEntityDetailsArgs::entity_id),
           field("language", &wikidata_lookup_args::WikidataEntityDetailsArgs::language));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace wikidata_lookup_commands_detail {

namespace wikidata = sources::wikidata;

// Borrows the text without copying it, so the result must not outlive the optional passed in. An
// absent value gives nullopt, while an empty string gives a present, empty view; the two stay
// distinct for the callee.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

Result<services::CommandAnswer> wikidata_search(services::CommandContext& ctx, WikidataSearchArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The view of args.language stays valid through this call because args lives until the handler
  // returns. Limit and offset go on as received, with no default set here.
  const auto page = TRY(wikidata::search_wikidata_entities(*state->db, args.query, view_of(args.language), args.limit,
                                                          args.offset, args.fresh.value_or(false)));
  // The encoder's output is already JSON. Put into a Json string it would be quoted and escaped a
  // second time, so RawJsonText marks it as finished text.
  return services::RawJsonText{wikidata::encode_wikidata_search_response_json(page)};
}

Result<services::CommandAnswer> wikidata_get_entity_details(services::CommandContext& ctx, WikidataEntityDetailsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The closing nullopt leaves the last parameter unset, as this command offers no argument for
  // it.
  const auto summary = TRY(wikidata::fetch_wikidata_entity_summary(*state->db, args.entity_id,
                                                                   view_of(args.language), std::nullopt));
  return services::RawJsonText{wikidata::encode_wikidata_summary_json(summary)};
}

}  // namespace wikidata_lookup_commands_detail

// Handlers that return CommandAnswer register through the same add_command call form as those that
// return Json.
void register_wikidata_lookup_commands(services::CommandTable& table) {
  using namespace wikidata_lookup_commands_detail;
  services::add_command<WikidataSearchArgs>(table, "wikidata_search", wikidata_search);
  services::add_command<WikidataEntityDetailsArgs>(table, "wikidata_get_entity_details",
                                                   wikidata_get_entity_details);
}

}  // namespace kerbonix::commands
