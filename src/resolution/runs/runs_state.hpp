#pragma once
// What resolution runs keep in the app between commands: the latest
// resolution of each listing, the field-confidence tables and switch
// previews, and the register of scoring requests (latest and in flight).

#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/resolution_cache.hpp"
#include "resolution/runs/score_persist.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::resolution::runs {

struct ResolutionRunsState {
  ResolutionCache resolution_cache;
  FieldConfidenceTables confidence_tables;
  FieldConfidencePreviewCache confidence_previews;
  ScoreRequestRegistry score_requests;
};

// The app's resolution state, made on first use.
ResolutionRunsState& resolution_runs_state(const AppState& state);

}  // namespace kerbonix::resolution::runs
