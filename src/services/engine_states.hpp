#pragma once
// Each engine keeps its caches and registries in a state object of its own,
// held here by the app: made on first use, shared by every copy of the
// AppState, gone with the app, so two apps in one process share nothing.
// The state types are only named here; each engine defines its type and the
// accessor that reaches its slot in its own folder.

#include <memory>
#include <mutex>

namespace kerbonix {

namespace auto_fill::plan {
struct AutoFillPlanState;
}
namespace auto_fill::inputs {
struct AutoFillInputsState;
}
namespace resolution::inputs {
struct ResolutionInputsState;
}
namespace resolution::runs {
struct ResolutionRunsState;
}
namespace sources::pipeline {
struct SourcePipelineState;
}
namespace analysis {
struct AnalysisState;
}
namespace settings {
struct SettingsState;
}
namespace diagnostic_log {
struct DiagnosticLogState;
}

namespace services {

// One engine's state, made on first use (once, whichever thread asks first).
template <class State>
class EngineSlot {
 public:
  // Called only where `State` is complete: in the engine's own folder.
  State& get() {
    std::call_once(made_, [this] { state_ = std::make_shared<State>(); });
    return *state_;
  }

 private:
  std::once_flag made_;
  std::shared_ptr<State> state_;
};

struct EngineStates {
  EngineSlot<auto_fill::plan::AutoFillPlanState> auto_fill_plan;
  EngineSlot<auto_fill::inputs::AutoFillInputsState> auto_fill_inputs;
  EngineSlot<resolution::inputs::ResolutionInputsState> resolution_inputs;
  EngineSlot<resolution::runs::ResolutionRunsState> resolution_runs;
  EngineSlot<sources::pipeline::SourcePipelineState> source_pipeline;
  EngineSlot<analysis::AnalysisState> analysis;
  EngineSlot<settings::SettingsState> settings;
  EngineSlot<diagnostic_log::DiagnosticLogState> diagnostic_log;
};

}  // namespace services
}  // namespace kerbonix
