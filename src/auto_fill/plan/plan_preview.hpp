#pragma once
// The Auto Fill plan of a listing as the plan screen shows it: built as a
// dry run that never writes, staged for a later apply, with what writing it
// would lead to.

#include <string_view>

#include "auto_fill/inputs/options.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::inputs {
struct AutoFillPlanResponse;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

// By default the plan is built even while Auto Fill is off, and its resolved
// fields are kept. The plan takes no listing write lock, so it reports no wait
// for one. The listing id comes trimmed and not empty.
Result<auto_fill::inputs::AutoFillPlanResponse> preview_auto_fill_plan(
    AppState& state, const ListingId& listing_id, auto_fill::inputs::ApplyAutoFillValuesOptions options);

}  // namespace kerbonix::auto_fill::plan
