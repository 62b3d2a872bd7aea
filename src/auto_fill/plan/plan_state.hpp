#pragma once
// What Auto Fill planning keeps in the app between commands: the resident
// projection cores and their builds, the foundations and their build locks,
// the prepared bundles, the staged operations an apply writes, the proposed
// preparations running ahead of a selection batch, and the recorded
// components of recent source snapshot hashes.

#include "auto_fill/plan/build_locks.hpp"
#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/prepared_checks.hpp"
#include "auto_fill/plan/proposed_preparation.hpp"
#include "auto_fill/plan/staged_operations.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::plan {

struct AutoFillPlanState {
  ProjectionCoreBuilds core_builds;
  ProjectionBuildLockRegistry build_locks;
  PlanFoundationCache foundations;
  PreparedProjectionBundleCache bundles;
  StagedAutoFillOperations staged_operations;
  ProposedPreparationRegistry proposed_preparations;
  RecordedSourceSnapshots recorded_source_snapshots;
};

// The app's Auto Fill plan state, made on first use.
AutoFillPlanState& auto_fill_plan_state(const AppState& state);

}  // namespace kerbonix::auto_fill::plan
