#pragma once
// The answer of `get_auto_fill_plan`: built from a finished plan, or the fixed
// answer while Auto Fill rules are off.

#include <string_view>

#include "auto_fill/model/plan_timings.hpp"
#include "core/json.hpp"

namespace kerbonix::auto_fill::inputs {
struct AutoFillPlanResponse;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

struct AutoFillPlanBuild;

auto_fill::inputs::AutoFillPlanResponse rules_disabled_plan_response(std::string_view listing_id,
                                                                     std::string_view listing_updated_at,
                                                                     std::string_view operation_id,
                                                                     std::string_view source_snapshot_hash,
                                                                     auto_fill::model::AutoFillPlanTimings timings);

// The plan's members moved into the response: previews and eligibility rows
// only when no prepared bundle carries them, the outcome of the gates alone.
auto_fill::inputs::AutoFillPlanResponse assemble_auto_fill_plan_response(AutoFillPlanBuild plan);

}  // namespace kerbonix::auto_fill::plan
