/*
 * Turns a plan build into the answer for the plan screen. The options are forced to a dry run and
 * passed to the build, which yields a finished plan or the rules-off case; the latter is answered
 * early, with nothing staged. A finished plan is staged under its operation id, its write outcomes
 * are computed, and only then is it moved into the response. The outcomes come from the prepared
 * projection bundle when there is one, else from a trial write.
 */
#include "auto_fill/plan/plan_preview.hpp"

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "auto_fill/plan/plan_response.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/plan_write.hpp"
#include "auto_fill/plan/staged_operations.hpp"
#include "auto_fill/plan/write_outcomes.hpp"
#include "common/uuid.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using inputs::AutoFillPlanResponse;
using inputs::AutoFillWriteOutcome;
using services::kListingNotFound;

Result<std::string> listing_updated_at(db::Pool& pool, std::string_view listing_id) {
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one("SELECT updated_at FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(std::string(kListingNotFound));
  return TRY(row->text("updated_at"));
}

// What writing the plan would lead to, found by writing it in a transaction
// that is always rolled back.
Result<AutoFillWriteOutcome> simulate_plan_write(AppState& state, const AutoFillPlanBuild& plan) {
  // The plan must carry a gates plan here, as it is dereferenced directly.
  const AutoFillGatesPlan& gates = *plan.gates_plan;
  decision_ledger::ApplyFieldOptions options;
  options.operation_id = plan.operation_id;
  options.dry_run = true;
  options.only_empty = true;
  auto conn = TRY(state.db->acquire());
  TRY_VOID(conn->exec("BEGIN"));
  auto& score_requests = resolution::runs::resolution_runs_state(state).score_requests;
  // Kept without TRY so that a failed write still reaches the ROLLBACK below; returning at once
  // would skip it and leave the transaction open.
  auto written = write_auto_fill_plan_fields(*conn, plan.listing_id, gates, options, score_requests);
  TRY_VOID(conn->exec("ROLLBACK"));
  if (!written) return std::unexpected(Error(written.error()));
  AutoFillWriteOutcome outcome;
  outcome.plan_id = plan.operation_id;
  outcome.outcome = inputs::summarize_applied_auto_fill_outcome(
      gates.changes.size(),
      inputs::tally_auto_fill_fields(std::span<const inputs::AutoFillPlanField>(gates.eligibility)),
      plan.timings, *written);
  return outcome;
}

}  // namespace

Result<AutoFillPlanResponse> preview_auto_fill_plan(AppState& state, const ListingId& listing_id,
                                                    inputs::ApplyAutoFillValuesOptions options) {
  // A plan never writes; by default it is built even while Auto Fill is off,
  // and its resolved fields are kept.
  options.dry_run = true;
  // value_or fills only an unset switch: an explicit false from the caller stays false, while
  // dry_run above is overwritten whatever was passed.
  options.plan_when_disabled = options.plan_when_disabled.value_or(true);
  options.persist_plan_snapshot = options.persist_plan_snapshot.value_or(true);

  // The empty span means no proposed results, so the build may use the stored plan snapshot; the
  // final true registers a prepared bundle where apply finds it.
  auto built = TRY(build_auto_fill_plan(state, listing_id, {}, options, true));
  if (auto* off = std::get_if<AutoFillRulesOff>(&built)) {
    const std::string updated_at = TRY(listing_updated_at(*state.db, listing_id.view()));
    const std::string operation_id = options.operation_id ? *options.operation_id : common::new_uuid_v4();
    AutoFillPlanResponse response =
        rules_disabled_plan_response(listing_id.view(), updated_at, operation_id, "", std::move(off->timings));
    if (response.auto_fill_timings_ms) response.auto_fill_timings_ms->lock_wait = 0;
    return response;
  }
  AutoFillPlanBuild plan = std::move(std::get<AutoFillPlanBuild>(built));
  // Staging reads the plan's ids, hashes and gates, so it has to come before the plan is moved
  // into the response.
  stage_auto_fill_operation(auto_fill_plan_state(state).staged_operations, plan.operation_id, plan.listing_id,
                            plan.source_snapshot_hash, plan.rule_fingerprint, plan.decisions_key, plan.gates_plan);

  std::vector<AutoFillWriteOutcome> outcomes;
  if (plan.prepared_projection_bundle) {
    outcomes = TRY(compute_projection_write_outcomes(state, plan.listing_id, plan.prepared_projection_bundle->bundle_id,
                                                     plan.prepared_projection_bundle->source_snapshot_hash, false));
  } else {
    outcomes.push_back(TRY(simulate_plan_write(state, plan)));
  }
  // The plan is used up here; the outcomes above needed its bundle or gates and so are computed
  // first.
  AutoFillPlanResponse response = assemble_auto_fill_plan_response(std::move(plan));
  response.auto_fill_write_outcomes = std::move(outcomes);
  // The plan takes no listing write lock.
  if (response.auto_fill_timings_ms) response.auto_fill_timings_ms->lock_wait = 0;
  return response;
}

}  // namespace kerbonix::auto_fill::plan
