#pragma once
// Putting source results to use, or taking them out of use, for a listing's
// sources panel: one selection at a time, or a batch written in one
// transaction that also prepares the listing's next Auto Fill plan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/listing_id.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::selections {

// One selection's use origin under the source's authority claim; a refused or
// outdated update answers stale with its reason, never an error.
Result<pipeline::SourceMutationResponse> set_selection_use_origin(
    platform::AppHandle& app, AppState& state, const ListingId& listing_id,
    const pipeline::SourceResultSelectionUseOriginUpdate& update, std::optional<std::int64_t> expected);

// Several selections at once, each answered with its own outcome; the
// timings start at `started` (and `ingress_epoch_ms`), when the request came in.
Result<pipeline::SourceResultSelectionsUseOriginResponse> set_selections_use_origin(
    platform::AppHandle& app, AppState& state, const ListingId& listing_id,
    const std::vector<pipeline::SourceResultSelectionUseOriginUpdate>& updates, std::int64_t ingress_epoch_ms,
    SteadyTime started);

}  // namespace kerbonix::sources::selections
