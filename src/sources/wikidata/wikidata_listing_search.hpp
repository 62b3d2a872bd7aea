#pragma once
// Searching Wikidata entities for a listing: one page of the entity search
// (through the response cache) kept as the listing's Wikidata source material;
// no column of the listing row changes. A further page of the same search may
// be appended to the stored candidates instead of replacing them.
//
// The search is one material operation of (listing, wikidata), begun before
// the request: a later search supersedes it, and a superseded one answers
// "stale" with the stored page, having written nothing. The write is one
// BEGIN IMMEDIATE transaction under the operation's commit lock; a listing id
// with no row is refused inside it ("Listing not found. Refresh the list.") and nothing is
// stored. "source-results:changed" follows the commit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikidata {

inline constexpr std::string_view kMissingWikidataSearchQueryMessage = "Missing Wikidata search query.";

struct WikidataSearchForListingRequest {
  ListingId listing_id;
  std::string query;                    // trimmed; blank is refused
  std::optional<std::int64_t> limit;    // clamped to 1..25; none: 25
  std::optional<std::int64_t> offset;   // below 1: 0
  std::optional<std::string> language;  // blank or none: "en"
  bool append = false;                  // merge into the stored candidates of the same search
};

// The page the search found (after a merge still only that page; on "stale"
// the stored page), the projection revision and the status.
struct WikidataSearchMaterialOutcome {
  WikidataSearchResponse response;
  std::int64_t projection_revision = 0;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::applied;
};

// One candidate per hit, in order.
std::vector<pipeline::SourceCandidate> build_wikidata_search_candidates(const std::vector<WikidataSearchResult>& hits);

// The material a page becomes; its query source is "wikidata.search" (the
// command appends the language).
pipeline::SourceResultSnapshot build_wikidata_search_snapshot(const WikidataSearchResponse& page,
                                                              std::string_view query, std::string_view language,
                                                              std::string_view updated_at);

Result<WikidataSearchMaterialOutcome> wikidata_search_for_listing(const AppState& state, platform::AppHandle& app,
                                                                  const WikidataSearchForListingRequest& request);

// {"status","projection_revision","projection"} with the page as projection.
Json serialize_wikidata_search_projection_response(const WikidataSearchMaterialOutcome& outcome);

}  // namespace kerbonix::sources::wikidata
