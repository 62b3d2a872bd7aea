/*
 * Puts a search result the caller already holds into the listing's Discogs material as if a search
 * had just returned it. The request is checked first, then a material token is taken, then the
 * stored request context is read to choose the query and type to file under. The result, wrapped
 * as a one-entry response, goes with that token to the finalizing step that searches use.
 */
#include "sources/discogs/publish_search_result.hpp"

#include <utility>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::sources::discogs {

namespace publish_search_result_detail {

constexpr std::string_view kSearchQuerySourcePrefix = "discogs.search.";

// The request context of the listing's stored Discogs material; none when
// there is no row or its snapshot does not read as one.
Result<std::optional<pipeline::SourceRequestContext>> stored_search_context(db::Pool& pool,
                                                                            const ListingId& listing_id) {
  auto stored = TRY(pipeline::load_source_result_state(pool, listing_id.str(), SourceId::discogs));
  // No row and an unreadable snapshot both come back as none, so publishing goes on with the
  // request's own values; a failed load is passed on as a failure instead.
  if (!stored) return std::optional<pipeline::SourceRequestContext>{};
  auto snapshot = pipeline::decode_state_snapshot(*stored);
  if (!snapshot) return std::optional<pipeline::SourceRequestContext>{};
  return std::move(snapshot->request_context);
}

}  // namespace publish_search_result_detail

DiscogsPublishedSearch choose_discogs_published_search(const std::optional<pipeline::SourceRequestContext>& stored,
                                                       const DiscogsPublishSearchResultRequest& request) {
  using namespace publish_search_result_detail;
  DiscogsPublishedSearch out;
  // Query and type are chosen separately, so a stored query can be paired with the request's type
  // when the stored query source lacks the prefix.
  if (stored && stored->query) {
    out.query = *stored->query;
  } else if (auto query = records::trim_optional_text(request.query)) {
    out.query = std::move(*query);
  } else if (request.result.title) {
    out.query = *request.result.title;
  } else {
    out.query = std::to_string(request.result.id);
  }

  // The rest after the prefix is the type: "discogs.search.release" gives "release". A source such
  // as "barcode" does not match and falls through to the request.
  if (stored && stored->query_source && stored->query_source->starts_with(kSearchQuerySourcePrefix)) {
    out.search_type = stored->query_source->substr(kSearchQuerySourcePrefix.size());
  } else if (auto type = records::trim_optional_text(request.search_type)) {
    out.search_type = std::move(*type);
  } else {
    out.search_type = request.result.kind;
  }
  return out;
}

Result<DiscogsSearchMaterialOutcome> publish_discogs_search_result_for_listing(
    const AppState& state, platform::AppHandle& app, const DiscogsPublishSearchResultRequest& request) {
  using namespace publish_search_result_detail;
  // Refused before the token is taken, so a bad request starts no material operation.
  if (request.result.id < 1 || is_unicode_blank(request.result.kind)) {
    return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsResultIdentityMessage));
  }

  // The same lane as a search: the later of the two writes.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, request.listing_id, SourceId::discogs, SourceMaterialLane::results());

  // A failure here returns before anything is finalized.
  const auto stored = TRY(stored_search_context(*state.db, request.listing_id));
  DiscogsPublishedSearch filed = choose_discogs_published_search(stored, request);

  // The result as the front end holds it: unranked, its score and reasons kept.
  DiscogsSearchResponse response;
  response.results.push_back(request.result);
  return finalize_discogs_search_material(state, app, request.listing_id, std::move(response), filed.query, token,
                                          std::move(filed.search_type), true);
}

}  // namespace kerbonix::sources::discogs
