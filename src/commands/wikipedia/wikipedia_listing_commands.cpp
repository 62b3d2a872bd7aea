/*
 * Lets a caller apply a Wikipedia summary to a listing, clear it, or search for articles on the
 * listing's behalf. Data takes one path in all three commands: JSON is decoded into an argument
 * struct through its kFields entry, the handler moves the members into a request, the Wikipedia
 * source code does the work with the AppState and the app, and a serializer turns its response
 * into JSON. The handlers add only the defaults for clearing and for append. Nothing is stored
 * here between calls, so the commands depend on no call order within this code.
 */
#include "commands/wikipedia/wikipedia_listing_commands.hpp"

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
#include "sources/wikipedia/wikipedia_apply.hpp"
#include "sources/wikipedia/wikipedia_clear.hpp"
#include "sources/wikipedia/wikipedia_listing_search.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix::commands {

namespace wikipedia_listing_commands_detail {

// Identifies the page by title, with candidate_key as an optional addition. The handler forwards
// both without checking that they agree or choosing between them.
struct WikipediaApplySummaryArgs {
  ListingId listing_id;
  std::string title;
  std::optional<std::string> candidate_key;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> notes;
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
};

// Title and candidate_key are both optional here, though title is a plain member when applying, so
// a clear may name a listing and nothing else.
struct WikipediaClearSummaryArgs {
  ListingId listing_id;
  std::optional<std::string> language;
  std::optional<std::string> title;
  std::optional<std::string> candidate_key;
  std::optional<sources::pipeline::SourceMatchClearOrigin> clear_origin;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
};

// Query is a plain string, with no way to tell a missing one from an empty one after decoding; the
// optional members keep that difference.
struct WikipediaSearchForListingArgs {
  ListingId listing_id;
  std::string query;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> language;
  std::optional<bool> append;
};

}  // namespace wikipedia_listing_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace wikipedia_listing_args = commands::wikipedia_listing_commands_detail;

// Pairs the camelCase keys of the request with the struct's members, for example "candidateKey"
// with candidate_key. The member pointers are checked by the compiler, but the quoted keys are
// not, so a misspelt key still builds.
template <>
inline constexpr auto kFields<wikipedia_listing_args::WikipediaApplySummaryArgs> =
    fields("WikipediaApplySummaryArgs",
           field("listingId", &wikipedia_listing_args::WikipediaApplySummaryArgs::listing_id),
           field("title", &wikipedia_listing_args::WikipediaApplySummaryArgs::title),
           field("candidateKey", &wikipedia_listing_args::WikipediaApplySummaryArgs::candidate_key),
           field("language", &wikipedia_listing_args::WikipediaApplySummaryArgs::language),
           field("notes", &wikipedia_listing_args::WikipediaApplySummaryArgs::notes),
           field("useOrigin", &wikipedia_listing_args::WikipediaApplySummaryArgs::use_origin));

template <>
inline constexpr auto kFields<wikipedia_listing_args::WikipediaClearSummaryArgs> =
    fields("WikipediaClearSummaryArgs",
           field("listingId", &wikipedia_listing_args::WikipediaClearSummaryArgs::listing_id),
           field("language", &wikipedia_listing_args::WikipediaClearSummaryArgs::language),
           field("title", &wikipedia_listing_args::WikipediaClearSummaryArgs::title),
           field("candidateKey", &wikipedia_listing_args::WikipediaClearSummaryArgs::candidate_key),
           field("clearOrigin", &wikipedia_listing_args::WikipediaClearSummaryArgs::clear_origin),
           field("clearScope", &wikipedia_listing_args::WikipediaClearSummaryArgs::clear_scope));

template <>
inline constexpr auto kFields<wikipedia_listing_args::WikipediaSearchForListingArgs> =
    fields("WikipediaSearchForListingArgs",
           field("listingId", &wikipedia_listing_args::WikipediaSearchForListingArgs::listing_id),
           field("query", &wikipedia_listing_args::WikipediaSearchForListingArgs::query),
           field("limit", &wikipedia_listing_args::WikipediaSearchForListingArgs::limit),
           field("offset", &wikipedia_listing_args::WikipediaSearchForListingArgs::offset),
           field("language", &wikipedia_listing_args::WikipediaSearchForListingArgs::language),
           field("append", &wikipedia_listing_args::WikipediaSearchForListingArgs::append));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace wikipedia_listing_commands_detail {

namespace sp = sources::pipeline;
namespace wp = sources::wikipedia;

Result<Json> wikipedia_apply_summary_command(services::CommandContext& ctx, WikipediaApplySummaryArgs&& args) {
  // TRY yields a pointer on success, which is dereferenced at once; the failure case has already
  // returned by then. Doing this first means that no argument is moved when there is no state.
  AppState& state = *TRY(ctx.state());
  wp::WikipediaApplyRequest request;
  request.listing_id = std::move(args.listing_id);
  request.title = std::move(args.title);
  request.candidate_key = std::move(args.candidate_key);
  request.language = std::move(args.language);
  request.notes = std::move(args.notes);
  // Stays optional, so wikipedia_apply_summary can tell an unstated origin from a chosen one.
  request.use_origin = args.use_origin;
  // The mutation serializer comes from the shared pipeline code, not from the Wikipedia code, and
  // the clear command uses it too. A change to its output affects both commands.
  return sp::source_mutation_response_to_json(TRY(wp::wikipedia_apply_summary(state, ctx.app(), request)));
}

Result<Json> wikipedia_clear_summary_command(services::CommandContext& ctx, WikipediaClearSummaryArgs&& args) {
  AppState& state = *TRY(ctx.state());
  wp::WikipediaClearRequest request;
  request.listing_id = std::move(args.listing_id);
  request.language = std::move(args.language);
  request.title = std::move(args.title);
  request.candidate_key = std::move(args.candidate_key);
  // Without clearOrigin the clear counts as made by the user, and without clearScope it covers the
  // origin scope. Each falls back separately: sending only clearOrigin keeps that origin and still
  // gives scope origin.
  request.origin = args.clear_origin.value_or(sp::SourceMatchClearOrigin::user);
  request.scope = args.clear_scope.value_or(sp::SourceSelectionClearScope::origin);
  return sp::source_mutation_response_to_json(TRY(wp::wikipedia_clear_summary(state, ctx.app(), request)));
}

Result<Json> wikipedia_search_for_listing_command(services::CommandContext& ctx,
                                                  WikipediaSearchForListingArgs&& args) {
  AppState& state = *TRY(ctx.state());
  wp::WikipediaListingSearchRequest request;
  request.listing_id = std::move(args.listing_id);
  request.query = std::move(args.query);
  // Limit and offset are copied while still optional, so any default for paging is left to the
  // search.
  request.limit = args.limit;
  request.offset = args.offset;
  request.language = std::move(args.language);
  // Append must be asked for: both a missing value and an explicit false give false.
  request.append = args.append.value_or(false);
  // Unlike the two mutations, the search result is serialized by the Wikipedia code itself.
  return wp::serialize_wikipedia_search_projection_response(
      TRY(wp::wikipedia_search_for_listing(state, ctx.app(), request)));
}

}  // namespace wikipedia_listing_commands_detail

// The struct named in each call decides how the request is decoded, so its kFields specialization
// has to stand above this function. The using directive is confined to the function body and does
// not spill into kerbonix::commands.
void register_wikipedia_listing_commands(services::CommandTable& table) {
  using namespace wikipedia_listing_commands_detail;
  services::add_command<WikipediaApplySummaryArgs>(table, "wikipedia_apply_summary", wikipedia_apply_summary_command);
  services::add_command<WikipediaClearSummaryArgs>(table, "wikipedia_clear_summary", wikipedia_clear_summary_command);
  services::add_command<WikipediaSearchForListingArgs>(table, "wikipedia_search_for_listing",
                                                       wikipedia_search_for_listing_command);
}

}  // namespace kerbonix::commands
