/*
 * Stores Discogs search results for one listing, either by running a search or by publishing a
 * single result that the page already holds. Both handlers copy their decoded arguments into a
 * request struct, call the Discogs source with the app state and the app handle, and send the
 * outcome through the same projection serializer. The page thus gets the same kind of reply from
 * both commands. Errors from the app state or the source end the command before anything is
 * serialized.
 */
#include "commands/discogs/discogs_listing_search_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/listing_id.hpp"
#include "records/decode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/listing_search.hpp"
#include "sources/discogs/publish_search_result.hpp"

namespace kerbonix::commands {

namespace discogs_listing_search_commands_detail {

// The listing id and the query text must be present; the optionals shape the search.
struct DiscogsSearchForListingArgs {
  ListingId listing_id;
  std::string query;
  // Free text at this level: no list of allowed types is checked before it is passed on.
  std::optional<std::string> search_type;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> per_page;
  std::optional<bool> append;
};

// Here the result is the required part, and the query and search type that go with it may be
// absent.
struct DiscogsPublishSearchResultArgs {
  ListingId listing_id;
  // Decoded as a full record by its own field description, so a malformed result is refused before
  // the handler runs.
  sources::discogs::DiscogsSearchResult result;
  std::optional<std::string> query;
  std::optional<std::string> search_type;
};

}  // namespace discogs_listing_search_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace discogs_listing_search_args = commands::discogs_listing_search_commands_detail;

// Each key must match the page's spelling, such as perPage for per_page. A member added to the
// struct also needs a field here, or it is not filled from the arguments.
template <>
inline constexpr auto kFields<discogs_listing_search_args::DiscogsSearchForListingArgs> =
    fields("DiscogsSearchForListingArgs",
           field("listingId", &discogs_listing_search_args::DiscogsSearchForListingArgs::listing_id),
           field("query", &discogs_listing_search_args::DiscogsSearchForListingArgs::query),
           field("searchType", &discogs_listing_search_args::DiscogsSearchForListingArgs::search_type),
           field("page", &discogs_listing_search_args::DiscogsSearchForListingArgs::page),
           field("perPage", &discogs_listing_search_args::DiscogsSearchForListingArgs::per_page),
           field("append", &discogs_listing_search_args::DiscogsSearchForListingArgs::append));

template <>
inline constexpr auto kFields<discogs_listing_search_args::DiscogsPublishSearchResultArgs> =
    fields("DiscogsPublishSearchResultArgs",
           field("listingId", &discogs_listing_search_args::DiscogsPublishSearchResultArgs::listing_id),
           field("result", &discogs_listing_search_args::DiscogsPublishSearchResultArgs::result),
           field("query", &discogs_listing_search_args::DiscogsPublishSearchResultArgs::query),
           field("searchType", &discogs_listing_search_args::DiscogsPublishSearchResultArgs::search_type));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace discogs_listing_search_commands_detail {

namespace discogs = sources::discogs;

Result<Json> discogs_search_for_listing(services::CommandContext& ctx, DiscogsSearchForListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  discogs::DiscogsSearchForListingRequest request;
  // The strings are moved because the handler owns its arguments and has no further use for them;
  // they must not be read after these lines.
  request.listing_id = std::move(args.listing_id);
  request.query = std::move(args.query);
  request.search_type = std::move(args.search_type);
  // Page numbers pass through unchecked and undefaulted, so page 2 without perPage arrives as page
  // 2 with an empty per_page.
  request.page = args.page;
  request.per_page = args.per_page;
  // An absent append means false, so a page has to ask for appending explicitly.
  request.append = args.append.value_or(false);
  return discogs::serialize_discogs_search_projection_response(
      TRY(discogs::search_discogs_for_listing(*state, ctx.app(), request)));
}

Result<Json> discogs_publish_search_result_for_listing(services::CommandContext& ctx,
                                                       DiscogsPublishSearchResultArgs&& args) {
  AppState* state = TRY(ctx.state());
  discogs::DiscogsPublishSearchResultRequest request;
  // The request takes over the whole result record by move, which avoids copying it; args.result
  // is spent afterwards.
  request.listing_id = std::move(args.listing_id);
  request.result = std::move(args.result);
  request.query = std::move(args.query);
  request.search_type = std::move(args.search_type);
  // TRY unwraps the response first, so the serializer is not reached when publishing fails.
  return discogs::serialize_discogs_search_projection_response(
      TRY(discogs::publish_discogs_search_result_for_listing(*state, ctx.app(), request)));
}

}  // namespace discogs_listing_search_commands_detail

void register_discogs_listing_search_commands(services::CommandTable& table) {
  using namespace discogs_listing_search_commands_detail;
  // The struct in angle brackets selects which arguments are decoded, so it has to be the type the
  // handler takes.
  services::add_command<DiscogsSearchForListingArgs>(table, "discogs_search_for_listing", discogs_search_for_listing);
  services::add_command<DiscogsPublishSearchResultArgs>(table, "discogs_publish_search_result_for_listing",
                                                        discogs_publish_search_result_for_listing);
}

}  // namespace kerbonix::commands
