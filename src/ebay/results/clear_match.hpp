#pragma once
// Taking eBay data away from a listing: clearing the user's match (one item or
// all of it) while the results stay, and clearing the stored results as a
// whole. Both record the cleared candidates as match overrides and write under
// the (listing, ebay) commit boundary, so a clear never interleaves with a
// search or an apply of the same listing.

#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::results {

// Removes the match of `item_id` (every matched item when absent or blank)
// from the stored payload and from the eBay selections: claims the eBay
// selection authority for the item's candidate scope (the whole source without
// one), then takes the listing write lock and the claim's commit lock and holds
// both to the answer. Overrides, the payload's new match and the eBay source
// result are written in one transaction; a listing without an eBay source
// result gets one made from the new payload there. Answers "applied",
// "unchanged" (nothing to clear, nothing written) or "stale" (a newer claim
// took over, nothing written), each with the stored payload as projection.
// Fails with "Run eBay results before clearing a match." when the listing has
// no readable payload.
Result<sources::pipeline::SourceMutationResponse> ebay_clear_match(AppState& state, platform::AppHandle& app,
                                                                   const ListingId& listing_id,
                                                                   const std::optional<std::string>& item_id,
                                                                   sources::pipeline::SourceMatchClearOrigin origin,
                                                                   sources::pipeline::SourceSelectionClearScope scope);

// Replaces the stored results with the empty "idle" payload. It starts a new
// results operation of (listing, ebay), which supersedes a search still
// running, and commits holding the listing write lock and that operation's
// commit lock. A user clear drops the match and records every selected key as
// "cleared"; an automation clear keeps the match and records only the
// automation's own selections as "auto_cleared". Answers "applied" with the
// payload as written, or "stale" with what is stored when a newer operation
// overtook this one before it could write.
Result<sources::pipeline::SourceProjectionResponse> clear_ebay_results(
    AppState& state, platform::AppHandle& app, const ListingId& listing_id,
    sources::pipeline::SourceMatchClearOrigin origin);

}  // namespace kerbonix::ebay::results
