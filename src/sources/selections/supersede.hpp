#pragma once
// Superseding what a listing's sources are doing: a new material operation of
// one source, or new authority claims over source results, after which work
// begun under the earlier ones no longer counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct SourceCoordinator;
}

namespace kerbonix::sources::selections {

// Begins a material operation of the source in `lane` (by default the
// source's own: analysis for KerboAI, results for the others); a lot index
// goes only with the Discogs lot lane, which needs one. A source, lane or lot
// index that don't go together is refused before anything is begun.
Result<void> supersede_source_material_operation(SourceCoordinator& coordinator, const ListingId& listing_id,
                                                 std::string_view source_id, const std::optional<std::string>& lane,
                                                 std::optional<std::int64_t> lot_index);

// Claims each source result of `requests` (a source's results, a candidate, a
// Discogs lot or a candidate within one) in one step; the timings start at
// `started` (and `ingress_epoch_ms`), when the request came in. An empty
// listing id is not found; a request that names no valid scope is refused
// before anything is claimed.
Result<pipeline::SourceAuthoritySupersedeResponse> supersede_source_authority_claims(
    SourceCoordinator& coordinator, const ListingId& listing_id,
    const std::vector<pipeline::SourceAuthoritySupersedeClaimRequest>& requests, std::int64_t ingress_epoch_ms,
    SteadyTime started);

}  // namespace kerbonix::sources::selections
