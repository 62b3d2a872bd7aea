/*
 * Hands out the engines' plan state, mutable even through a const app state.
 */
#include "auto_fill/plan/plan_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::auto_fill::plan {

AutoFillPlanState& auto_fill_plan_state(const AppState& state) { return state.engines->auto_fill_plan.get(); }

}  // namespace kerbonix::auto_fill::plan
