#pragma once
// The Discogs search plan of one lookup request: a direct release or master
// id is resolved at once; otherwise database searches in four families,
// strongest evidence first (barcode, catalogue number, artist and title,
// title), each for releases and then masters, three of them retrying an empty
// search once with another format. The first family with candidates ends the
// plan and hands them back for review; every search made is recorded in the
// diagnostics.
//
// The plan sends nothing itself: each search goes through the search step it
// is given (the cached Discogs search in the app, scripted answers in tests),
// and a direct id through the resolve step. Searches are made one after
// another on the caller's thread; the first failure ends the plan with its
// message.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/discogs_search_query.hpp"
#include "sources/discogs/match_defaults.hpp"
#include "sources/discogs/release_resolution.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::discogs {
struct DiscogsAccess;
}

namespace kerbonix::sources::discogs {

struct DiscogsListingSearchRequest;

// One database search: its query pairs in order and the cache key it is kept under.
struct DiscogsSearchQuery {
  DiscogsQueryPairs params;
  std::string key;

  bool operator==(const DiscogsSearchQuery&) const = default;
};

using DiscogsSearchStep = std::function<Result<DiscogsSearchResponse>(const DiscogsSearchQuery&)>;
// Resolves a directly named release or master (score and reasons set) for
// the request, with the query source "release_id" or "master_id".
using DiscogsResolveStep = std::function<Result<DiscogsListingSearchResult>(
    const DiscogsCandidate&, std::string_view query_source, const DiscogsListingSearchRequest&)>;

// The searches of the four families; `type` is "release" or "master".
DiscogsSearchQuery discogs_barcode_search_query(std::string_view barcode, std::string_view type);
DiscogsSearchQuery discogs_catalog_number_search_query(std::string_view catalog_number, std::string_view type,
                                                       const std::optional<std::string>& artist,
                                                       const std::optional<std::string>& release_title,
                                                       const std::optional<std::string>& label,
                                                       const std::optional<std::string>& format);
DiscogsSearchQuery discogs_text_search_query(std::string_view artist, std::string_view release_title,
                                             std::string_view type, const std::optional<std::string>& format);
DiscogsSearchQuery discogs_title_search_query(std::string_view title, std::string_view type,
                                              const std::optional<std::string>& format);

// Appends {"step", "summary": {"kinds", "sample_titles", "total"}}: every hit
// counted by its trimmed, lower-cased kind (blank kinds not counted), up to 5
// trimmed non-blank titles in hit order.
void record_discogs_search_attempt(std::vector<Json>& attempts, std::string_view step,
                                   const std::vector<DiscogsSearchResult>& results);

// Not empty, and every kind is "artist" ignoring ASCII case.
bool discogs_results_all_artists(const std::vector<DiscogsSearchResult>& results);

// Masters after releases, then a stable sort: score descending (absent or not
// a number as 0), ties by title bytes ascending (absent as "").
std::vector<DiscogsSearchResult> merge_discogs_scored_candidates(std::vector<DiscogsSearchResult> releases,
                                                                 std::vector<DiscogsSearchResult> masters);

// Status "needs_review" with match {"candidates", "diagnostics", "query",
// "query_source"}; no release, master or fields.
DiscogsListingSearchResult build_discogs_review_result(const DiscogsListingSearchRequest& request,
                                                       const std::optional<std::string>& query_source,
                                                       const std::vector<DiscogsSearchResult>& candidates,
                                                       std::vector<Json> attempts, std::vector<std::string> notes);

// The note of a plan that found only artists.
inline constexpr std::string_view kDiscogsArtistOnlyNote =
    "Discogs integration returned artist-only results for a release query. Retry later or use manual Discogs "
    "search.";

// A direct id gives the resolve step's answer; searching gives "needs_review"
// with the candidates of the first family that found any, or "no_match".
Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               const DiscogsSearchStep& search,
                                                               const DiscogsResolveStep& resolve);
// The same with a direct id resolved from the fetched release and master
// documents (no candidates, no diagnostics).
Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               const DiscogsSearchStep& search,
                                                               const DiscogsDocumentFetchers& fetch);
// The same over the app's cached Discogs requests: every search and document
// through the response cache with `access`. Blocking: run it on a worker.
Result<DiscogsListingSearchResult> plan_discogs_listing_search(const DiscogsListingSearchRequest& request,
                                                               db::Pool& pool,
                                                               const ::kerbonix::discogs::DiscogsAccess& access);

}  // namespace kerbonix::sources::discogs
