#pragma once
// Resolving one chosen Discogs candidate: a release is fetched with its
// master, a master with its main release; the listing's values are drawn from
// both, the candidate's title, links and pictures completed from them, and
// the outcome is "matched" with the evidence that explains it.
//
// The fetching itself is handed in (the cached Discogs requests in the app,
// scripted documents in tests); fetches run one after another on the
// caller's thread and the first failure ends the resolution with its
// message, unchanged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::sources::discogs {

struct DiscogsListingSearchRequest;

// One Discogs document by id.
using DiscogsDocumentFetch = std::function<Result<Json>(std::int64_t id)>;
struct DiscogsDocumentFetchers {
  DiscogsDocumentFetch release;
  DiscogsDocumentFetch master;
};

// A JSON integer (never a float, a text or a number beyond 64 signed bits)
// above 0 under `name` of an object.
std::optional<std::int64_t> discogs_positive_id(const Json& document, std::string_view name);

// A candidate whose kind is exactly "release" is fetched as a release (then
// its "master_id" master); any other kind as a master (then its
// "main_release"). Evidence: {"selected", "query" (null without a request),
// "query_source", "candidates" (in their JSON form), "diagnostics"}.
Result<DiscogsListingSearchResult> resolve_discogs_candidate(const DiscogsCandidate& candidate,
                                                             const DiscogsDocumentFetchers& fetch,
                                                             const std::vector<DiscogsSearchResult>& candidates,
                                                             const std::vector<Json>& diagnostics,
                                                             std::optional<std::string_view> query_source,
                                                             const DiscogsListingSearchRequest* request);

// The same through the app's cached Discogs requests, after the connection
// check (whose message, such as "Discogs is not connected. Connect Discogs in
// Settings.", ends it). Blocking: run it on a worker, never the event loop.
Result<DiscogsListingSearchResult> fetch_discogs_release_summary(db::Pool& pool, const DiscogsCandidate& candidate,
                                                                 const std::vector<DiscogsSearchResult>& candidates,
                                                                 const std::vector<Json>& diagnostics,
                                                                 std::optional<std::string_view> query_source,
                                                                 const DiscogsListingSearchRequest* request);

}  // namespace kerbonix::sources::discogs
