/*
 * Fills the plan response in one of two ways: a fixed answer while the rules are off, or the
 * contents of a finished plan. The finished plan is taken by value and emptied step by step, so
 * whatever reads a member has to run before the line that moves it out. A prepared bundle and the
 * separate preview and eligibility rows exclude each other in the response.
 */
#include "auto_fill/plan/plan_response.hpp"

#include <utility>

#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/plan_rows.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::plan {

auto_fill::inputs::AutoFillPlanResponse rules_disabled_plan_response(std::string_view listing_id,
                                                                     std::string_view listing_updated_at,
                                                                     std::string_view operation_id,
                                                                     std::string_view source_snapshot_hash,
                                                                     auto_fill::model::AutoFillPlanTimings timings) {
  auto_fill::inputs::AutoFillPlanResponse response;
  response.listing_id = std::string(listing_id);
  response.listing_updated_at = std::string(listing_updated_at);
  response.operation_id = std::string(operation_id);
  response.plan_id = std::string(operation_id);
  response.source_snapshot_hash = std::string(source_snapshot_hash);
  response.resolution_generation = 0;
  // Reads the timings, so it must stay ahead of the move on the next line.
  response.auto_fill_outcome = auto_fill::inputs::rules_disabled_outcome(timings);
  response.auto_fill_timings_ms = std::move(timings);
  return response;
}

auto_fill::inputs::AutoFillPlanResponse assemble_auto_fill_plan_response(AutoFillPlanBuild plan) {
  auto_fill::inputs::AutoFillPlanResponse response;
  const AutoFillGatesPlan empty_gates;
  // A plan without gates is answered as one with no changes and no eligibility rows; empty_gates
  // is a named local so that the reference stays valid to the end.
  const AutoFillGatesPlan& gates = plan.gates_plan ? *plan.gates_plan : empty_gates;

  response.auto_fill_outcome = auto_fill::inputs::summarize_auto_fill_outcome(
      gates.changes.size(),
      auto_fill::inputs::tally_auto_fill_fields(std::span<const auto_fill::inputs::AutoFillPlanField>(gates.eligibility)),
      plan.timings, 0, 0, 0);
  if (plan.prepared_projection_bundle) {
    // The bundle carries the values; the front end reads them from there.
    response.auto_fill_prepared_projection_bundle = *plan.prepared_projection_bundle;
  } else {
    // Uses the operation id and snapshot hash, which are moved out further down.
    response.auto_fill_preview_values = auto_fill::inputs::build_auto_fill_plan_rows(
        plan.operation_id, plan.source_snapshot_hash, plan.plan_rows, plan.capped_changes, plan.capped_current_values,
        gates.ranked_values, gates.review);
    // Hidden picks go after the plan's own rows, so the order within each group is kept.
    for (auto& hidden : plan.preview_values) response.auto_fill_preview_values.push_back(std::move(hidden));
    response.auto_fill_eligibility = gates.eligibility;
  }
  response.listing_id = plan.listing_id.str();
  response.listing_updated_at = std::move(plan.listing_updated_at);
  // Both ids are the same value: this one is copied first, because the next line moves the string
  // away.
  response.plan_id = plan.operation_id;
  response.operation_id = std::move(plan.operation_id);
  response.source_snapshot_hash = std::move(plan.source_snapshot_hash);
  response.resolution_generation = plan.resolution_generation;
  if (plan.source_evidence_diagnostics) {
    response.auto_fill_source_evidence_diagnostics = *plan.source_evidence_diagnostics;
  }
  response.auto_fill_timings_ms = std::move(plan.timings);
  return response;
}

}  // namespace kerbonix::auto_fill::plan
