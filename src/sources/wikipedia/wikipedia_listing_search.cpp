/*
 * Runs one Wikipedia search for a listing and commits the page as the listing's source material.
 * The token taken before the fetch goes along with the commit, which reports whether a later
 * search has taken over. If not, the answer is the page just fetched; otherwise the stored source
 * result is loaded and its summary read back as a page. Both outcomes are serialized in the same
 * projection shape.
 */
#include "sources/wikipedia/wikipedia_listing_search.hpp"

#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/wikipedia/wikipedia_apply.hpp"
#include "sources/wikipedia/wikipedia_search.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::wikipedia {

namespace sp = sources::pipeline;

// A decoding failure is not reported: callers can't tell a summary of another shape from a stored
// page without hits.
WikipediaSearchResponse stored_wikipedia_search_page(const std::optional<Json>& summary) {
  if (!summary) return {};
  auto page = decode_wikipedia_search_response(*summary);
  if (!page) return {};
  return std::move(*page);
}

Result<WikipediaListingSearchOutcome> wikipedia_search_for_listing(AppState& state, platform::AppHandle& app,
                                                                   const WikipediaListingSearchRequest& request) {
  const std::string_view query = trim_unicode_whitespace(request.query);
  // Refused before an operation begins, so a blank query does not supersede a search still under
  // way.
  if (query.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingWikipediaSearchQueryMessage));
  const ListingId& listing_id = request.listing_id;

  // Begun before the request, so a search started later wins.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::wikipedia, SourceMaterialLane::results());

  const WikipediaSearchRequest search = make_wikipedia_search_request(
      query, request.limit, request.offset,
      request.language ? std::optional<std::string_view>(*request.language) : std::optional<std::string_view>(),
      false);
  // A failed fetch returns with nothing committed, but the operation has begun by then, so an
  // earlier search still running stays superseded.
  WikipediaSearchResponse page = TRY(search_wikipedia(state, search));

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::wikipedia;
  commit.lane = SourceMaterialLane::results();
  // The commit only points at the local token, which has to outlive the commit call below.
  commit.token = &token;
  commit.snapshot = build_wikipedia_search_snapshot(page, search.query, search.language, now_rfc3339());
  // Pages of another edition never merge with the stored ones.
  if (!commit.snapshot.request_context) commit.snapshot.request_context.emplace();
  // The language becomes part of the query source: a search in "de" ends in ".de" and one in "en"
  // in ".en", which tells the editions apart.
  commit.snapshot.request_context->query_source = std::string(kWikipediaSearchQuerySource) + "." + search.language;
  commit.options = sp::new_source_finalize_options();
  commit.options.rekey_selections = request.append;
  // The listing may be deleted while the request is out, so its row is checked as part of the
  // commit and not up front.
  commit.currency = sp::require_listing_row(listing_id);

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  // Being superseded is a normal outcome of the commit, not an error.
  if (!committed->superseded) {
    return WikipediaListingSearchOutcome{std::move(page), committed->revisions.projection_revision,
                                         sp::SourceFinalizeStatus::applied};
  }
  // A later search owns the listing's material: answer what it stored.
  const auto stored = TRY(sp::load_source_result_state(*state.db, listing_id.str(), SourceId::wikipedia));
  // With nothing stored, this stays the empty page at revision 0.
  WikipediaListingSearchOutcome outcome;
  outcome.status = sp::SourceFinalizeStatus::stale;
  if (stored) {
    outcome.projection_revision = stored->projection_revision;
    // A snapshot that can't be decoded leaves the page empty but keeps the stored revision.
    if (auto snapshot = sp::decode_state_snapshot(*stored)) outcome.response = stored_wikipedia_search_page(snapshot->summary);
  }
  return outcome;
}

Json serialize_wikipedia_search_projection_response(const WikipediaListingSearchOutcome& outcome) {
  sp::SourceProjectionResponse response;
  response.status = outcome.status;
  response.projection_revision = outcome.projection_revision;
  response.projection = serialize_wikipedia_search_response(outcome.response);
  return sp::source_projection_response_to_json(response);
}

}  // namespace kerbonix::sources::wikipedia
