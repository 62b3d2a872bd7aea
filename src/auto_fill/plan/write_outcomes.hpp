#pragma once
// What writing each plan of a prepared projection would do to the listing:
// every rule variant's plans are written for real, in one transaction that is
// always rolled back, and each write is summed up as an outcome. Plans that
// come out the same are written once.

#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::inputs {
struct AutoFillWriteOutcome;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

// The outcomes of the bundle cached under `bundle_id` for this listing and
// source snapshot, in the core's order of rule variants and their plans; none
// when no such bundle is cached. `include_all_projections` false leaves out the
// plans whose rows the core does not hold.
Result<std::vector<auto_fill::inputs::AutoFillWriteOutcome>> compute_projection_write_outcomes(
    AppState& state, const ListingId& listing_id, std::string_view bundle_id, std::string_view source_snapshot_hash,
    bool include_all_projections);

}  // namespace kerbonix::auto_fill::plan
