/*
 * Returns the app's resolution runs state through its engines pointer, which must be set.
 */
#include "resolution/runs/runs_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::resolution::runs {

ResolutionRunsState& resolution_runs_state(const AppState& state) { return state.engines->resolution_runs.get(); }

}  // namespace kerbonix::resolution::runs
