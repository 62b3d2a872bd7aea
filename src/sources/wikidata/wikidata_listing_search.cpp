/*
 * Runs a Wikidata entity search on behalf of one listing and commits the page it finds as pipeline
 * material under an operation token. wikidata_search_for_listing drives the sequence: check the
 * query, take the token, search, build the snapshot, commit. One page feeds the snapshot's
 * summary, candidates and evidence through the builder functions. When the commit applies, that
 * same page is returned; when it was superseded, the stored row is read back through stored_page
 * instead. The serializer then shapes either outcome into the same JSON form.
 */
#include "sources/wikidata/wikidata_listing_search.hpp"

#include <utility>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/wikidata/wikidata_apply.hpp"
#include "sources/wikidata/wikidata_search.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::wikidata {

namespace wikidata_listing_search_detail {

namespace sp = sources::pipeline;

constexpr std::string_view kCandidateReason = "Wikidata search result";

// Turns an absent offset into an explicit null, so the metadata has a `next_offset` key even when
// the page names no further one.
Json offset_or_null(const std::optional<std::int64_t>& offset) { return offset ? Json(*offset) : Json(nullptr); }

// The page a stored snapshot holds as its summary. The slot may hold an
// applied entity's summary instead, or nothing readable: that is the empty
// page.
WikidataSearchResponse stored_page(const sp::SourceResultStateRow& row) {
  auto snapshot = sp::decode_state_snapshot(row);
  // The `results` key tells a search page from an applied entity's summary: WikidataSummary has a
  // `used_results` field but no `results`. If the page's field were renamed without changing this
  // literal, stored pages would read as empty.
  if (!snapshot || !snapshot->summary || !snapshot->summary->is_object() || !snapshot->summary->contains("results"))
    return {};
  auto page = decode_wikidata_search_response(*snapshot->summary);
  return page ? std::move(*page) : WikidataSearchResponse{};
}

}  // namespace wikidata_listing_search_detail

std::vector<pipeline::SourceCandidate> build_wikidata_search_candidates(const std::vector<WikidataSearchResult>& hits) {
  std::vector<pipeline::SourceCandidate> candidates;
  candidates.reserve(hits.size());
  // No hit is filtered out, so three hits give three candidates, blank labels included. The whole
  // hit also travels as JSON in `payload`, beside the copied display fields.
  for (const auto& hit : hits) {
    pipeline::SourceCandidate candidate;
    candidate.id = hit.id;
    candidate.label = hit.label;
    candidate.description = hit.description;
    candidate.reasons = {std::string(wikidata_listing_search_detail::kCandidateReason)};
    candidate.payload = wikidata_search_result_to_json_value(hit);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

pipeline::SourceResultSnapshot build_wikidata_search_snapshot(const WikidataSearchResponse& page,
                                                              std::string_view query, std::string_view language,
                                                              std::string_view updated_at) {
  using namespace wikidata_listing_search_detail;
  sp::SourceResultSnapshot snapshot;
  snapshot.summary = wikidata_search_response_to_json_value(page);
  sp::SourceRequestContext context;
  context.query = std::string(trim_unicode_whitespace(query));
  context.query_source = "wikidata.search";
  Json metadata = Json::object();
  metadata["language"] = std::string(language);
  metadata["next_offset"] = offset_or_null(page.next_offset);
  context.metadata = std::move(metadata);
  // Must stay set for every page: wikidata_search_for_listing dereferences `request_context`
  // without a check when it replaces the query source.
  snapshot.request_context = std::move(context);
  snapshot.candidates = build_wikidata_search_candidates(page.results);
  for (const auto& hit : page.results) {
    // Evidence can be shorter than the candidates, so the two lists must not be paired by index. A
    // hit whose label and description are both blank is still a candidate but gives no evidence.
    if (auto evidence = wikidata_search_candidate(hit)) snapshot.evidence.push_back(std::move(*evidence));
  }
  snapshot.updated_at = std::string(updated_at);
  // Judged by this page alone: a further page without hits is `empty` even if earlier pages had
  // some.
  snapshot.status = page.results.empty() ? sp::SourceStatus::empty : sp::SourceStatus::success;
  return snapshot;
}

Result<WikidataSearchMaterialOutcome> wikidata_search_for_listing(const AppState& state, platform::AppHandle& app,
                                                                  const WikidataSearchForListingRequest& request) {
  using namespace wikidata_listing_search_detail;
  const std::string_view query = trim_unicode_whitespace(request.query);
  // Refused before the token is taken, so a blank query never begins an operation that would
  // compete with a running search.
  if (query.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingWikidataSearchQueryMessage));

  // Begun before the request, so a search started later wins.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, request.listing_id, SourceId::wikidata, SourceMaterialLane::results());

  // `fresh` is left at its default of false, so a repeated search may be answered from the cache.
  const WikidataSearchRequest search =
      make_wikidata_search_request(query, request.language, request.limit, request.offset);
  // A failed search returns from here, before a commit exists, so the listing's stored material is
  // not touched.
  WikidataSearchResponse page = TRY(run_wikidata_search(*state.db, search));

  sp::MaterialCommit commit;
  commit.listing_id = request.listing_id;
  commit.source = SourceId::wikidata;
  commit.lane = SourceMaterialLane::results();
  // Only the address is handed over, so the token has to live until the commit call returns.
  commit.token = &token;
  // Takes the normalised query and language from `search`, not the raw request, so the stored
  // context names what was really asked. A request without a language is recorded with "en".
  commit.snapshot = build_wikidata_search_snapshot(page, search.query, search.language, now_rfc3339());
  // Pages searched in another language never merge with the stored ones.
  commit.snapshot.request_context->query_source = "wikidata.search." + search.language;
  commit.options = sp::new_source_finalize_options();
  commit.options.rekey_selections = request.append;
  commit.currency = sp::require_listing_row(request.listing_id);

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  if (!committed->superseded) {
    // The snapshot was built from a const reference, so `page` is still whole here and can be
    // moved out.
    return WikidataSearchMaterialOutcome{std::move(page), committed->revisions.projection_revision,
                                         sp::SourceFinalizeStatus::applied};
  }
  // A later search owns the listing's material: answer what it stored.
  const auto stored = TRY(sp::load_source_result_state(*state.db, request.listing_id.str(), SourceId::wikidata));
  // Superseded, yet no row is stored: the answer is an empty page at revision 0, still marked
  // stale.
  if (!stored) return WikidataSearchMaterialOutcome{{}, 0, sp::SourceFinalizeStatus::stale};
  // Page and revision come from the same loaded row, so they belong together.
  return WikidataSearchMaterialOutcome{stored_page(*stored), stored->projection_revision,
                                       sp::SourceFinalizeStatus::stale};
}

Json serialize_wikidata_search_projection_response(const WikidataSearchMaterialOutcome& outcome) {
  pipeline::SourceProjectionResponse response;
  response.status = outcome.status;
  response.projection_revision = outcome.projection_revision;
  // The generic encoder sorts the members of an embedded value; the page
  // keeps its keys in record order.
  Json out = pipeline::source_projection_response_to_json(response);
  out["projection"] = records::encode(outcome.response);
  return out;
}

}  // namespace kerbonix::sources::wikidata
