#pragma once
// Searching Best Buy for a listing: one page of the catalogue's keyword search
// (through the answer cache) becomes the listing's Best Buy source material,
// every product of the page a candidate and none selected. No column of the
// listing row changes. A further page of the same query may be appended to
// the stored candidates instead of replacing them.
//
// A search runs as one source material operation of (listing, bestbuy), begun
// before the request: it supersedes any unfinished search or lookup of the
// listing, and a superseded one answers "stale" with its own page and the
// stored revision, having written nothing. The write is one BEGIN IMMEDIATE
// transaction under the operation's commit lock; a listing id with no row is
// refused inside it ("Listing not found. Refresh the list.") and nothing is stored.
// "source-results:changed" follows the commit.
//
// Blocking: run it on a worker, never the event loop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::bestbuy {

inline constexpr std::string_view kMissingBestBuySearchQueryMessage = "Missing Best Buy search query.";

// The arguments of a search for a listing as the front end sends them.
struct BestBuySearchForListingRequest {
  ListingId listing_id;
  std::string query;                       // reduced to ASCII letters and digits; under 2 bytes is refused
  std::optional<std::int64_t> page;        // sent only above 0, part of the cache key whatever its value
  std::optional<std::int64_t> page_size;   // likewise
  bool append = false;                     // merge into the stored candidates of the same query
};

// What a stored search answers: the page it fetched (after a merge still only
// that page), the projection revision (the committed one; on "stale" the
// stored one, 0 without stored material) and the status ("applied" or "stale").
struct BestBuySearchMaterialOutcome {
  BestBuySearchResponse response;
  std::int64_t projection_revision = 0;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::applied;
};

// The summary a page stands for: status "success" with products, else
// "no_match"; match type "search", the reason "Search results found" only
// with products, nothing selected, every product a candidate in page order,
// the query record holding only the cleaned query.
BestBuySummary build_bestbuy_search_summary(const std::vector<BestBuyProduct>& products,
                                            std::string_view cleaned_query);

// Stores a page fetched for `cleaned_query` as the listing's Best Buy material
// under `token` (an operation of this listing and source, else the
// token-mismatch error). With `append` its candidates are merged into the
// stored ones when the stored search has the same query (ASCII case ignored)
// and query source, and replace them otherwise. Superseded: nothing is
// written and the stored revision is read.
Result<BestBuySearchMaterialOutcome> finalize_bestbuy_search_material(const AppState& state, platform::AppHandle& app,
                                                                      const ListingId& listing_id,
                                                                      BestBuySearchResponse response,
                                                                      std::string_view cleaned_query,
                                                                      const SourceMaterialToken& token, bool append);

// The whole search: the query cleaned and checked, the operation begun, the
// cloud account required, the page fetched through the cache, then stored.
Result<BestBuySearchMaterialOutcome> search_bestbuy_for_listing(const AppState& state, platform::AppHandle& app,
                                                               const BestBuySearchForListingRequest& request);

// {"status", "projection_revision", "projection"} with the page
// ({"products", "total", "current_page", "total_pages"}) as projection.
Json serialize_bestbuy_search_projection_response(const BestBuySearchMaterialOutcome& outcome);

}  // namespace kerbonix::sources::bestbuy
