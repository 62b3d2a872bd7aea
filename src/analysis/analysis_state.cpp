/*
 * Reaches the analysis state through the app's engines, which keep holding it.
 */
#include "analysis/analysis_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::analysis {

AnalysisState& analysis_state(const AppState& state) { return state.engines->analysis.get(); }

}  // namespace kerbonix::analysis
