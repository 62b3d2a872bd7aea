/*
 * Lets a caller apply a Wikidata entity to a listing, clear it, or run a search on the listing's
 * behalf. Each handler copies its decoded arguments into a request struct of the Wikidata source
 * code, fills in defaults where the command defines them, and serializes the response that comes
 * back. The argument structs therefore describe what arrives as JSON, while the request structs
 * describe what the source code works with, and the two can change separately. The handlers hold
 * no state of their own; they pass on the AppState and the app from the context.
 */
#include "commands/wikidata/wikidata_listing_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/wikidata/wikidata_apply.hpp"
#include "sources/wikidata/wikidata_clear.hpp"
#include "sources/wikidata/wikidata_listing_search.hpp"

namespace kerbonix::commands {

namespace wikidata_listing_commands_detail {

// Only the listing and the entity are plain members; the rest are optional and reach the request
// still optional, so this command sets no defaults of its own.
struct WikidataApplyEntityArgs {
  ListingId listing_id;
  std::string entity_id;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> notes;
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
};

// Here entity_id is optional, unlike in WikidataApplyEntityArgs, so a clear can be asked for
// without naming the entity.
struct WikidataClearEntityArgs {
  ListingId listing_id;
  std::optional<std::string> language;
  std::optional<std::string> entity_id;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
};

// Limit and offset keep "not given" apart from 0; append does not, since the handler settles it to
// a plain bool.
struct WikidataSearchForListingArgs {
  ListingId listing_id;
  std::string query;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> language;
  std::optional<bool> append;
};

}  // namespace wikidata_listing_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace wikidata_listing_args = commands::wikidata_listing_commands_detail;

// Ties each JSON key to a member by pointer. A new argument needs an entry here as well as a line
// in the handler that copies it to the request; with only one of them the value does not get
// through.
template <>
inline constexpr auto kFields<wikidata_listing_args::WikidataApplyEntityArgs> =
    fields("WikidataApplyEntityArgs", field("listingId", &wikidata_listing_args::WikidataApplyEntityArgs::listing_id),
           field("entityId", &wikidata_listing_args::WikidataApplyEntityArgs::entity_id),
           field("language", &wikidata_listing_args::WikidataApplyEntityArgs::language),
           field("notes", &wikidata_listing_args::WikidataApplyEntityArgs::notes),
           field("useOrigin", &wikidata_listing_args::WikidataApplyEntityArgs::use_origin));

template <>
inline constexpr auto kFields<wikidata_listing_args::WikidataClearEntityArgs> =
    fields("WikidataClearEntityArgs", field("listingId", &wikidata_listing_args::WikidataClearEntityArgs::listing_id),
           field("language", &wikidata_listing_args::WikidataClearEntityArgs::language),
           field("entityId", &wikidata_listing_args::WikidataClearEntityArgs::entity_id),
           field("clearOrigin", &wikidata_listing_args::WikidataClearEntityArgs::clear_origin),
           field("clearScope", &wikidata_listing_args::WikidataClearEntityArgs::clear_scope));

template <>
inline constexpr auto kFields<wikidata_listing_args::WikidataSearchForListingArgs> =
    fields("WikidataSearchForListingArgs",
           field("listingId", &wikidata_listing_args::WikidataSearchForListingArgs::listing_id),
           field("query", &wikidata_listing_args::WikidataSearchForListingArgs::query),
           field("limit", &wikidata_listing_args::WikidataSearchForListingArgs::limit),
           field("offset", &wikidata_listing_args::WikidataSearchForListingArgs::offset),
           field("language", &wikidata_listing_args::WikidataSearchForListingArgs::language),
           field("append", &wikidata_listing_args::WikidataSearchForListingArgs::append));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace wikidata_listing_commands_detail {

namespace sp = sources::pipeline;
namespace wikidata = sources::wikidata;

// The state is fetched before anything is moved out of args, so without a state the command ends
// with its arguments untouched.
Result<Json> wikidata_apply_entity_command(services::CommandContext& ctx, WikidataApplyEntityArgs&& args) {
  AppState* state = TRY(ctx.state());
  wikidata::WikidataApplyRequest request;
  request.listing_id = std::move(args.listing_id);
  request.entity_id = std::move(args.entity_id);
  request.language = std::move(args.language);
  request.notes = std::move(args.notes);
  // No value_or here, in contrast to the clear command: an absent useOrigin stays absent, and
  // wikidata_apply_entity gets to see that.
  request.use_origin = args.use_origin;
  return wikidata::serialize_wikidata_mutation_response(TRY(wikidata::wikidata_apply_entity(*state, ctx.app(), request)));
}

Result<Json> wikidata_clear_entity_command(services::CommandContext& ctx, WikidataClearEntityArgs&& args) {
  AppState* state = TRY(ctx.state());
  wikidata::WikidataClearRequest request;
  request.listing_id = std::move(args.listing_id);
  request.language = std::move(args.language);
  request.entity_id = std::move(args.entity_id);
  // The two defaults apply independently. A request with just listingId becomes origin user with
  // scope origin, while one that adds only clearScope keeps its own scope and still gets origin
  // user. Language and entity_id have no default and stay empty optionals.
  request.origin = args.clear_origin.value_or(sp::SourceMatchClearOrigin::user);
  request.scope = args.clear_scope.value_or(sp::SourceSelectionClearScope::origin);
  // Apply and clear share this serializer, so callers can read both answers in the same shape.
  return wikidata::serialize_wikidata_mutation_response(TRY(wikidata::wikidata_clear_entity(*state, ctx.app(), request)));
}

Result<Json> wikidata_search_for_listing_command(services::CommandContext& ctx, WikidataSearchForListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  wikidata::WikidataSearchForListingRequest request;
  request.listing_id = std::move(args.listing_id);
  request.query = std::move(args.query);
  request.limit = args.limit;
  request.offset = args.offset;
  request.language = std::move(args.language);
  // A request that says nothing about append is treated as append false.
  request.append = args.append.value_or(false);
  // The search answer has its own serializer, so it should not be read as a mutation response.
  return wikidata::serialize_wikidata_search_projection_response(
      TRY(wikidata::wikidata_search_for_listing(*state, ctx.app(), request)));
}

}  // namespace wikidata_listing_commands_detail

// The quoted names are what callers invoke, and the handlers' _command suffix is not part of them.
// The template argument must match the handler's parameter type, since it selects the struct that
// is decoded.
void register_wikidata_listing_commands(services::CommandTable& table) {
  using namespace wikidata_listing_commands_detail;
  services::add_command<WikidataApplyEntityArgs>(table, "wikidata_apply_entity", wikidata_apply_entity_command);
  services::add_command<WikidataClearEntityArgs>(table, "wikidata_clear_entity", wikidata_clear_entity_command);
  services::add_command<WikidataSearchForListingArgs>(table, "wikidata_search_for_listing",
                                                      wikidata_search_for_listing_command);
}

}  // namespace kerbonix::commands
