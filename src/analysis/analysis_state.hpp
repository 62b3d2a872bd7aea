#pragma once
// What image analysis keeps in the app between runs.

#include <mutex>

namespace kerbonix {
struct AppState;
}

namespace kerbonix::analysis {

struct AnalysisState {
  // Taking over a listing's job and writing to it happen under this one lock,
  // so a run that another run has just taken over can never end the shared
  // row after the newcomer found it active.
  std::mutex job_claims;
};

// The app's analysis state, made on first use.
AnalysisState& analysis_state(const AppState& state);

}  // namespace kerbonix::analysis
