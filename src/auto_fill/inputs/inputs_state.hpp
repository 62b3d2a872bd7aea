#pragma once
// What Auto Fill's inputs keep in the app between plans.

#include "auto_fill/inputs/user_blocks.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::inputs {

struct AutoFillInputsState {
  AutoFillUserBlocksCache user_blocks;
};

// The app's Auto Fill inputs state, made on first use.
AutoFillInputsState& auto_fill_inputs_state(const AppState& state);

}  // namespace kerbonix::auto_fill::inputs
