#pragma once
// What resolution inputs keep in the app between commands: the memo of the
// per-source signature hashes.

#include "resolution/inputs/source_hashes.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::resolution::inputs {

struct ResolutionInputsState {
  SignatureHashMemo signature_hashes;
};

// The app's resolution inputs state, made on first use.
ResolutionInputsState& resolution_inputs_state(const AppState& state);

// Shorthand for the signature functions' memo.
inline SignatureHashMemo& signature_hash_memo(const AppState& state) {
  return resolution_inputs_state(state).signature_hashes;
}

}  // namespace kerbonix::resolution::inputs
