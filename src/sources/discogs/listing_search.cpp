/*
 * Runs a Discogs search for a listing, commits the found page as the listing's search results and
 * shapes the JSON answer. The search plans the query, begins a material operation and only then
 * asks Discogs; the token from that begin travels to the commit, which reports whether a later
 * operation has taken over. In both cases the caller gets the page that was found, with a status
 * of applied or stale and the projection revision that goes with it.
 */
#include "sources/discogs/listing_search.hpp"

#include <utility>

#include "core/clock.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_listing_store.hpp"
#include "sources/discogs/discogs_lookups.hpp"
#include "sources/discogs/discogs_search_query.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::discogs {

namespace sp = sources::pipeline;

Result<DiscogsSearchMaterialOutcome> finalize_discogs_search_material(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, DiscogsSearchResponse response,
    std::string_view query, const SourceMaterialToken& token, const std::optional<std::string>& search_type,
    bool append) {
  namespace sp = sources::pipeline;
  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::discogs;
  commit.lane = SourceMaterialLane::results();
  commit.token = &token;
  // The snapshot is built while the response is still whole; it is moved into the outcome only
  // after the commit.
  commit.snapshot = build_discogs_search_snapshot(response, query, search_type, now_rfc3339());
  commit.options = sp::new_source_finalize_options();
  commit.options.rekey_selections = append;
  commit.currency = sp::require_listing_row(listing_id);

  auto committed = sp::commit_source_material_operation(state, app, commit);
  // A commit that fails is an error, unlike a superseded one, which is answered normally below.
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  if (!committed->superseded) {
    return DiscogsSearchMaterialOutcome{std::move(response), committed->revisions.projection_revision,
                                        sp::SourceFinalizeStatus::applied};
  }
  // A later search or publish owns the listing's material: this page is
  // answered as it was found, beside what is stored.
  auto stored = TRY(sp::load_source_result_state(*state.db, listing_id.str(), SourceId::discogs));
  // Revision 0 stands for a listing with no stored Discogs result.
  const std::int64_t revision = stored ? stored->projection_revision : 0;
  return DiscogsSearchMaterialOutcome{std::move(response), revision, sp::SourceFinalizeStatus::stale};
}

Result<DiscogsSearchMaterialOutcome> search_discogs_for_listing(const AppState& state, platform::AppHandle& app,
                                                               const DiscogsSearchForListingRequest& request) {
  auto search = plan_discogs_database_search(request.query, request.search_type, request.page, request.per_page);
  // Refused before an operation is begun, so a request without a usable query takes no token.
  if (!search) return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsSearchQueryMessage));

  // Begun before the request, so a search or publish started later wins.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, request.listing_id, SourceId::discogs, SourceMaterialLane::results());

  // A missing connection or a failed search returns from here or the next line, before the commit,
  // so no results are stored for it.
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(*state.db));
  DiscogsSearchResponse ranked = TRY(answer_discogs_database_search(*state.db, access, *search));
  // The planned query goes into the snapshot rather than the raw request text.
  return finalize_discogs_search_material(state, app, request.listing_id, std::move(ranked), search->query, token,
                                          request.search_type, request.append);
}

// A stale outcome is serialised in the same shape as an applied one: the projection holds the page
// just found, while the revision belongs to the stored material, so a reader has to look at the
// status to tell them apart.
Json serialize_discogs_search_projection_response(const DiscogsSearchMaterialOutcome& outcome) {
  sources::pipeline::SourceProjectionResponse response;
  response.status = outcome.status;
  response.projection_revision = outcome.projection_revision;
  response.projection = discogs_search_response_to_json_value(outcome.response);
  return sources::pipeline::source_projection_response_to_json(response);
}

}  // namespace kerbonix::sources::discogs
