#pragma once
// Searching Wikipedia for a listing: one page of article hits, fetched through
// the search's day-long cache (the front-end search shares its entries), kept
// as the listing's `wikipedia` source material. No column of the listing row
// changes. A further page may be appended to the stored candidates of the
// same query and language instead of replacing them.
//
// The search runs as one material operation of (listing, wikipedia), begun
// before the request; one begun later supersedes it, and a superseded search
// answers "stale" with the stored page (the empty page without one), having
// written nothing. A listing id with no row is refused inside the write
// transaction ("Listing not found. Refresh the list.") and nothing is stored.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikipedia {

inline constexpr std::string_view kMissingWikipediaSearchQueryMessage = "Missing Wikipedia search query.";

struct WikipediaListingSearchRequest {
  ListingId listing_id;
  std::string query;                    // trimmed; blank is refused
  std::optional<std::int64_t> limit;    // clamped to 1..25, 25 when absent
  std::optional<std::int64_t> offset;   // used above 0 only
  std::optional<std::string> language;  // "en" when absent or nothing is left of it
  bool append = false;                  // merge into the stored candidates of the same search
};

// The page searched (on "stale" the stored one), the projection revision and
// the status ("applied" or "stale").
struct WikipediaListingSearchOutcome {
  WikipediaSearchResponse response;
  std::int64_t projection_revision = 0;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::applied;
};

Result<WikipediaListingSearchOutcome> wikipedia_search_for_listing(AppState& state, platform::AppHandle& app,
                                                                   const WikipediaListingSearchRequest& request);

// The stored source result's summary read as a search page; a stored summary
// of another shape (an applied page summary), or none, is the empty page.
WikipediaSearchResponse stored_wikipedia_search_page(const std::optional<Json>& summary);

// {"status", "projection_revision", "projection"} with the page as projection.
Json serialize_wikipedia_search_projection_response(const WikipediaListingSearchOutcome& outcome);

}  // namespace kerbonix::sources::wikipedia
