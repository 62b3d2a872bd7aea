#pragma once
// Taking Discogs matches away from a listing, or from one item of its KerboAI
// lot. One clear records an override for every cleared candidate key (so a
// later lookup does not pick it again), rewrites the listing's Discogs columns
// without those candidates, and removes them from the selections of the
// listing's Discogs source result; a listing that never had one gets the
// result rebuilt from the cleared summary. All of it lands in one transaction.

#include <cstdint>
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

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kNoDiscogsLotMatchToClear = "No Discogs lot match to clear.";

struct DiscogsClearMatchRequest {
  ListingId listing_id;
  std::optional<std::int64_t> lot_index;     // none: the whole listing
  std::optional<std::string> candidate_key;  // none (or no usable key): every selected candidate of the scope
  pipeline::SourceMatchClearOrigin origin = pipeline::SourceMatchClearOrigin::user;
  // `origin` limits an automation clear to what the automation selected.
  pipeline::SourceSelectionClearScope scope = pipeline::SourceSelectionClearScope::origin;
};

// Claims the Discogs selection authority for the call's scope (the whole
// listing, one candidate, one lot item or one lot item's candidate), then takes
// the listing write lock and the claim's commit lock and holds both to the
// answer. Answers "applied" with the new summary (a lot item's own summary) as
// projection; "unchanged" when nothing selected falls in the scope; "stale"
// when a later claim took over or a whole-listing clear meets a lot listing.
// The last two write nothing and carry the stored state. Fails with "Invalid
// lot index." before any lock for a negative lot index, and with "No Discogs
// lot match to clear." when the lot item has no entry (or no summary to clear).
Result<pipeline::SourceMutationResponse> discogs_clear_match(AppState& state, platform::AppHandle& app,
                                                             const DiscogsClearMatchRequest& request);

}  // namespace kerbonix::sources::discogs
