#pragma once
// What resolution runs keep in the app between commands: the latest
// resolution of each listing and the field-confidence tables and switch
// previews.

#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/resolution_cache.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::resolution::runs {

struct ResolutionRunsState {
  ResolutionCache resolution_cache;
  FieldConfidenceTables confidence_tables;
  FieldConfidencePreviewCache confidence_previews;
};

// The app's resolution state, made on first use.
ResolutionRunsState& resolution_runs_state(const AppState& state);

}  // namespace kerbonix::resolution::runs
