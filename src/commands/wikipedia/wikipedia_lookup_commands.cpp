/*
 * Answers Wikipedia queries that are not tied to a listing: an article search, and the sections of
 * a page found by title. Each handler passes the whole AppState to the Wikipedia source code and
 * encodes the returned record through records::encode. No Wikipedia type is spelled out in JSON
 * here, so the shape of an answer follows from the field descriptions of the returned record.
 */
#include "commands/wikipedia/wikipedia_lookup_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/wikipedia/wikipedia_search.hpp"
#include "sources/wikipedia/wikipedia_sections.hpp"

namespace kerbonix::commands {

namespace wikipedia_lookup_commands_detail {

// Paging and language stay optional up to the point where the request is built; fresh alone is
// reduced to a plain bool in the handler.
struct WikipediaSearchArgs {
  std::string query;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> language;
  std::optional<bool> fresh;
};

struct WikipediaSectionsArgs {
  std::string title;
  std::optional<std::string> language;
};

}  // namespace wikipedia_lookup_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace wikipedia_lookup_args = commands::wikipedia_lookup_commands_detail;

// Binds request keys to members; a member left out here would keep its initial value whatever the
// caller sends.
template <>
inline constexpr auto kFields<wikipedia_lookup_args::WikipediaSearchArgs> =
    fields("WikipediaSearchArgs", field("query", &wikipedia_lookup_args::WikipediaSearchArgs::query),
           field("limit", &wikipedia_lookup_args::WikipediaSearchArgs::limit),
           field("offset", &wikipedia_lookup_args::WikipediaSearchArgs::offset),
           field("language", &wikipedia_lookup_args::WikipediaSearchArgs::language),
           field("fresh", &wikipedia_lookup_args::WikipediaSearchArgs::fresh));

template <>
inline constexpr auto kFields<wikipedia_lookup_args::WikipediaSectionsArgs> =
    fields("WikipediaSectionsArgs", field("title", &wikipedia_lookup_args::WikipediaSectionsArgs::title),
           field("language", &wikipedia_lookup_args::WikipediaSectionsArgs::language));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace wikipedia_lookup_commands_detail {

namespace wikipedia = sources::wikipedia;

Result<Json> wikipedia_search(services::CommandContext& ctx, WikipediaSearchArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The request is built by a factory in the Wikipedia code and not member by member, so any rules
  // on paging or language belong there. Only fresh is settled beforehand, with absent read as
  // false.
  const wikipedia::WikipediaSearchRequest request = wikipedia::make_wikipedia_search_request(
      args.query, args.limit, args.offset, args.language, args.fresh.value_or(false));
  return records::encode(TRY(wikipedia::search_wikipedia(*state, request)));
}

Result<Json> wikipedia_fetch_sections(services::CommandContext& ctx, WikipediaSectionsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Title and language need no request struct and go straight in; an absent language is passed on
  // as absent.
  return records::encode(TRY(wikipedia::fetch_wikipedia_sections(*state, args.title, args.language)));
}

}  // namespace wikipedia_lookup_commands_detail

// Both handlers must match the struct given as template argument, and the quoted names are the
// ones callers use.
void register_wikipedia_lookup_commands(services::CommandTable& table) {
  using namespace wikipedia_lookup_commands_detail;
  services::add_command<WikipediaSearchArgs>(table, "wikipedia_search", wikipedia_search);
  services::add_command<WikipediaSectionsArgs>(table, "wikipedia_fetch_sections", wikipedia_fetch_sections);
}

}  // namespace kerbonix::commands
