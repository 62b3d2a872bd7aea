/*
 * Takes the state from the app's engines, so state.engines must already be set.
 */
#include "resolution/inputs/inputs_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::resolution::inputs {

ResolutionInputsState& resolution_inputs_state(const AppState& state) { return state.engines->resolution_inputs.get(); }

}  // namespace kerbonix::resolution::inputs
