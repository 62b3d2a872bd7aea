/*
 * Looks things up on Discogs for browsing: a search, artists, labels, their releases and a
 * preview. Each handler fetches the app state and passes its main database with the decoded
 * arguments to one lookup function; unlike the listing commands, no listing id or app handle is
 * involved. The artist and label lookups already return JSON, so their results go back whole,
 * while search and preview return records that must be encoded first. Paging values are forwarded
 * as optionals without a default.
 */
#include "commands/discogs/discogs_lookup_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/discogs/discogs_lookups.hpp"
#include "sources/discogs/discogs_preview_lookup.hpp"

namespace kerbonix::commands {

namespace discogs_lookup_commands_detail {

// Has no listing id, which sets it apart from the arguments of discogs_search_for_listing.
struct DiscogsSearchArgs {
  std::string query;
  std::optional<std::string> search_type;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> per_page;
};

// Shared by the artist and the label command. The id does not say which of the two it belongs to;
// the command name decides that.
struct DiscogsIdArgs {
  // The initializer only gives the member a defined value before decoding; it is not a fallback id
  // to look up.
  std::int64_t id = 0;
};

// Shared by both release lists. With id 5 and perPage 50, for example, page stays empty and the
// lookup gets 5, no page and 50.
struct DiscogsReleasesArgs {
  std::int64_t id = 0;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> per_page;
};

struct DiscogsPreviewArgs {
  std::int64_t id = 0;
  // Needed beside the id because one command previews different kinds of entity. It is passed on
  // as plain text, so an unknown kind is not caught here.
  std::string kind;
};

}  // namespace discogs_lookup_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace discogs_lookup_args = commands::discogs_lookup_commands_detail;

// The string given to fields names the struct, and the quoted keys are the page's spelling; both
// are separate from the member names and do not follow a rename.
template <>
inline constexpr auto kFields<discogs_lookup_args::DiscogsSearchArgs> =
    fields("DiscogsSearchArgs", field("query", &discogs_lookup_args::DiscogsSearchArgs::query),
           field("searchType", &discogs_lookup_args::DiscogsSearchArgs::search_type),
           field("page", &discogs_lookup_args::DiscogsSearchArgs::page),
           field("perPage", &discogs_lookup_args::DiscogsSearchArgs::per_page));

template <>
inline constexpr auto kFields<discogs_lookup_args::DiscogsIdArgs> =
    fields("DiscogsIdArgs", field("id", &discogs_lookup_args::DiscogsIdArgs::id));

template <>
inline constexpr auto kFields<discogs_lookup_args::DiscogsReleasesArgs> =
    fields("DiscogsReleasesArgs", field("id", &discogs_lookup_args::DiscogsReleasesArgs::id),
           field("page", &discogs_lookup_args::DiscogsReleasesArgs::page),
           field("perPage", &discogs_lookup_args::DiscogsReleasesArgs::per_page));

template <>
inline constexpr auto kFields<discogs_lookup_args::DiscogsPreviewArgs> =
    fields("DiscogsPreviewArgs", field("id", &discogs_lookup_args::DiscogsPreviewArgs::id),
           field("kind", &discogs_lookup_args::DiscogsPreviewArgs::kind));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace discogs_lookup_commands_detail {

namespace discogs = sources::discogs;

Result<Json> discogs_search(services::CommandContext& ctx, DiscogsSearchArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The search yields a record, so it is unwrapped and encoded; a failed search returns its error
  // before encode is called.
  return records::encode(
      TRY(discogs::search_discogs_database(*state->db, args.query, args.search_type, args.page, args.per_page)));
}

Result<Json> discogs_artist(services::CommandContext& ctx, DiscogsIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The lookup's result already has the handler's return type, so success and error both pass
  // through without TRY.
  return discogs::lookup_discogs_artist(*state->db, args.id);
}

Result<Json> discogs_label(services::CommandContext& ctx, DiscogsIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return discogs::lookup_discogs_label(*state->db, args.id);
}

Result<Json> discogs_artist_releases(services::CommandContext& ctx, DiscogsReleasesArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Page and page size keep their order here: both are optional integers, so swapping them would
  // compile without a complaint.
  return discogs::lookup_discogs_artist_releases(*state->db, args.id, args.page, args.per_page);
}

Result<Json> discogs_label_releases(services::CommandContext& ctx, DiscogsReleasesArgs&& args) {
  AppState* state = TRY(ctx.state());
  return discogs::lookup_discogs_label_releases(*state->db, args.id, args.page, args.per_page);
}

Result<Json> discogs_preview(services::CommandContext& ctx, DiscogsPreviewArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Like the search, the preview comes back as a record and needs encoding before it can be
  // answered.
  return records::encode(TRY(discogs::preview_discogs_entity(*state->db, args.id, args.kind)));
}

}  // namespace discogs_lookup_commands_detail

void register_discogs_lookup_commands(services::CommandTable& table) {
  using namespace discogs_lookup_commands_detail;
  services::add_command<DiscogsSearchArgs>(table, "discogs_search", discogs_search);
  // Artist and label use the same struct and handler signature, so the compiler would not notice
  // if the two handlers were exchanged; name and handler must be kept in step by hand.
  services::add_command<DiscogsIdArgs>(table, "discogs_artist", discogs_artist);
  services::add_command<DiscogsIdArgs>(table, "discogs_label", discogs_label);
  services::add_command<DiscogsReleasesArgs>(table, "discogs_artist_releases", discogs_artist_releases);
  services::add_command<DiscogsReleasesArgs>(table, "discogs_label_releases", discogs_label_releases);
  services::add_command<DiscogsPreviewArgs>(table, "discogs_preview", discogs_preview);
}

}  // namespace kerbonix::commands
