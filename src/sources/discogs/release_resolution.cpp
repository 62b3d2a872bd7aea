/*
 * Turns one chosen candidate into a matched result by fetching its own document and then the
 * document that one links to. Both are held as optionals, and the helpers for pictures, display
 * values and listing fields receive them as pointers that are null when a side is absent. The
 * evidence is assembled next to the completed candidate, and the documents themselves are moved
 * into the result last. The pool-based entry point only supplies the connection check and the two
 * fetchers.
 */
#include "sources/discogs/release_resolution.hpp"

#include <limits>
#include <utility>

#include "core/utf8_text.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_fetch.hpp"
#include "sources/discogs/discogs_summary.hpp"
#include "sources/discogs/lookup_query.hpp"
#include "sources/discogs/match_defaults.hpp"

namespace kerbonix::sources::discogs {

std::optional<std::int64_t> discogs_positive_id(const Json& document, std::string_view name) {
  if (!document.is_object()) return std::nullopt;
  auto it = document.find(name);
  if (it == document.end()) return std::nullopt;
  std::int64_t id = 0;
  // The unsigned test has to come first, because is_number_integer is also true for unsigned
  // values. Without the range check, 9223372036854775808 would turn negative in the cast; here it
  // gives none.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    id = static_cast<std::int64_t>(u);
  } else if (it->is_number_integer()) {
    id = it->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  // Zero counts as no id, so a "master_id" of 0 leads to no second fetch.
  if (id <= 0) return std::nullopt;
  return id;
}

Result<DiscogsListingSearchResult> resolve_discogs_candidate(const DiscogsCandidate& candidate,
                                                             const DiscogsDocumentFetchers& fetch,
                                                             const std::vector<DiscogsSearchResult>& candidates,
                                                             const std::vector<Json>& diagnostics,
                                                             std::optional<std::string_view> query_source,
                                                             const DiscogsListingSearchRequest* request) {
  std::optional<Json> release;
  std::optional<Json> master;
  // The second fetch depends on an id read from the first document. When that id is absent the
  // other side stays unset, which is not a failure; a second fetch that fails does end the
  // resolution.
  if (candidate.kind == "release") {
    release = TRY(fetch.release(candidate.id));
    if (auto master_id = discogs_positive_id(*release, "master_id")) master = TRY(fetch.master(*master_id));
  } else {
    master = TRY(fetch.master(candidate.id));
    if (auto main_release = discogs_positive_id(*master, "main_release")) release = TRY(fetch.release(*main_release));
  }
  // These point into the optionals above, so they may be read only until release and master are
  // moved into the result at the end.
  const Json* release_doc = release ? &*release : nullptr;
  const Json* master_doc = master ? &*master : nullptr;
  const bool prefer_master = ascii_lower(candidate.kind) == "master";

  // Identity, score and reasons are copied unchanged, so the evidence still shows why the
  // candidate was chosen; the remaining members are completed from the documents.
  DiscogsCandidate selected;
  selected.id = candidate.id;
  selected.kind = candidate.kind;
  selected.score = candidate.score;
  selected.reasons = candidate.reasons;
  DiscogsImageChoice images = choose_discogs_images(candidate.thumb, candidate.cover_image, release_doc, master_doc);
  selected.thumb = std::move(images.thumb);
  selected.cover_image = std::move(images.cover_image);
  selected.title = pick_discogs_display_value(candidate.title, release_doc, master_doc, prefer_master, "title");
  selected.uri = pick_discogs_display_value(candidate.uri, release_doc, master_doc, prefer_master, "uri");
  selected.resource_url =
      pick_discogs_display_value(candidate.resource_url, release_doc, master_doc, prefer_master, "resource_url");

  Json listed = Json::array();
  for (const DiscogsSearchResult& hit : candidates) listed.push_back(discogs_search_result_to_json_value(hit));
  Json attempts = Json::array();
  for (const Json& attempt : diagnostics) attempts.push_back(attempt);

  // Members in ascending name order, as every JSON value the program builds.
  Json match = Json::object();
  match["candidates"] = std::move(listed);
  match["diagnostics"] = std::move(attempts);
  match["query"] = request ? build_discogs_query_json(*request, query_source) : Json(nullptr);
  match["query_source"] = query_source ? Json(std::string(*query_source)) : Json(nullptr);
  match["selected"] = serialize_discogs_candidate_to_value(selected);

  DiscogsListingSearchResult result;
  result.status = "matched";
  // Must run before the two moves below, since it reads both documents through the pointers.
  result.fields = build_discogs_summary(release_doc, master_doc);
  result.match = std::move(match);
  result.release = std::move(release);
  result.master = std::move(master);
  return result;
}

Result<DiscogsListingSearchResult> fetch_discogs_release_summary(db::Pool& pool, const DiscogsCandidate& candidate,
                                                                 const std::vector<DiscogsSearchResult>& candidates,
                                                                 const std::vector<Json>& diagnostics,
                                                                 std::optional<std::string_view> query_source,
                                                                 const DiscogsListingSearchRequest* request) {
  // The fetchers hold access and pool by reference. That holds because the resolution calls them
  // before this function returns; they must not be stored for later use.
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  DiscogsDocumentFetchers fetch;
  fetch.release = [&pool, &access](std::int64_t id) { return fetch_discogs_release(pool, access, id); };
  fetch.master = [&pool, &access](std::int64_t id) { return fetch_discogs_master(pool, access, id); };
  return resolve_discogs_candidate(candidate, fetch, candidates, diagnostics, query_source, request);
}

}  // namespace kerbonix::sources::discogs
