/*
 * Reaches the inputs state through the app's engines, which must already be set.
 */
#include "auto_fill/inputs/inputs_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::auto_fill::inputs {

AutoFillInputsState& auto_fill_inputs_state(const AppState& state) { return state.engines->auto_fill_inputs.get(); }

}  // namespace kerbonix::auto_fill::inputs
