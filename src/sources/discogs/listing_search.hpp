#pragma once
// Searching Discogs for a listing: one page of a free database search, fetched
// through the response cache, ranked against the query and stored as the
// listing's Discogs source material (no column of the listing row changes).
// A further page of the same query and type may be appended to the stored
// candidates instead of replacing them.
//
// A search runs as one source material operation of (listing, discogs), whole
// source: begun before the request, it supersedes any unfinished search or
// publish of the listing, and a superseded one answers "stale" with its own
// page and the stored revision, having written nothing. The write is one
// BEGIN IMMEDIATE transaction under the operation's commit lock; a listing id
// with no row is refused inside it ("Listing not found. Refresh the list.") and nothing is
// stored. "source-results:changed" follows the commit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kMissingDiscogsSearchQueryMessage = "Missing Discogs search query.";

// What a stored search answers: the page it handed to the store (after a
// merge still only that page), the projection revision (the committed one; on
// "stale" the stored one, 0 without stored material) and the status
// ("applied" or "stale").
struct DiscogsSearchMaterialOutcome {
  DiscogsSearchResponse response;
  std::int64_t projection_revision = 0;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::applied;
};

// The arguments of a search for a listing as the front end sends them.
struct DiscogsSearchForListingRequest {
  ListingId listing_id;
  std::string query;                       // trimmed before any use; blank is refused
  std::optional<std::string> search_type;  // trimmed and lower-cased; blank counts as none
  std::optional<std::int64_t> page;        // sent only above 0
  std::optional<std::int64_t> per_page;    // above 0, else 25
  bool append = false;                     // merge into the stored candidates of the same search
};

// Stores a page as the listing's Discogs material under `token` (a whole-source
// operation of this listing, else the token-mismatch error). The snapshot is
// filed under `query` and `search_type` (trimmed and lower-cased here; blank
// is "all"); with `append` its candidates are merged into the stored ones when
// the stored search has the same query (ASCII case ignored) and query source,
// and replace them otherwise. Superseded: nothing is written and the stored
// revision is read.
Result<DiscogsSearchMaterialOutcome> finalize_discogs_search_material(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, DiscogsSearchResponse response,
    std::string_view query, const SourceMaterialToken& token, const std::optional<std::string>& search_type,
    bool append);

// The whole search: the query checked, the operation begun, the connection
// required, the page fetched through the cache and ranked, then stored.
Result<DiscogsSearchMaterialOutcome> search_discogs_for_listing(const AppState& state, platform::AppHandle& app,
                                                               const DiscogsSearchForListingRequest& request);

// {"status", "projection_revision", "projection"} with the page as projection.
Json serialize_discogs_search_projection_response(const DiscogsSearchMaterialOutcome& outcome);

}  // namespace kerbonix::sources::discogs
