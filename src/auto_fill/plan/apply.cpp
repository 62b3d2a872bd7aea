/*
 * Writes Auto Fill values to one listing, trying a prepared projection first, then a staged plan,
 * then a freshly built one. A real write holds the listing's lock for the first two routes,
 * releases it while a fresh plan is built and takes it again to write. Staged and fresh plans are
 * checked once more inside the write transaction, and an empty optional means "stale": control
 * then moves to the next route or to another fresh plan. A dry run goes straight to the fresh
 * route and has its writes rolled back.
 */
#include "auto_fill/plan/apply.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/plan_write.hpp"
#include "auto_fill/plan/prepared_checks.hpp"
#include "auto_fill/plan/prepared_write.hpp"
#include "auto_fill/plan/staged_operations.hpp"
#include "auto_fill/plan/write_errors.hpp"
#include "core/clock.hpp"
#include "db/write_retry.hpp"
#include "listings/field_write.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::inputs::ApplyAutoFillValuesOptions;

// Puts a message of this layer into the database error type with code 0, so refusals travel the
// same return path as database failures.
db::DbError layer_error(std::string message) { return db::DbError{.code = 0, .message = std::move(message)}; }

// One of the three ids is enough. A request that names a projection only in part is therefore
// still refused when that route fails, rather than served from another plan.
bool names_prepared_projection(const ApplyAutoFillValuesOptions& options) {
  return options.prepared_projection_bundle_id || options.prepared_projection_id ||
         options.prepared_projection_overlay_variant_id;
}

// Absent flags read as false. Both write routes pass these to the currency check, so it judges the
// plan under the request's own flags.
auto_fill::inputs::PlanCurrencyOptions currency_options(const ApplyAutoFillValuesOptions& options) {
  return {.dry_run = options.dry_run.value_or(false), .plan_when_disabled = options.plan_when_disabled.value_or(false)};
}

// One transaction of apply. Real writes begin immediately, so that a second
// writer meets the lock at BEGIN rather than at its first write; a dry run
// begins deferred and is always rolled back. The body answers none when the
// plan turned out stale: that rolls back too.
template <class T, class Body>
db::DbResult<std::optional<T>> in_transaction(db::Pool& pool, bool dry_run, Body&& body) {
  db::PooledConnection conn = TRY(pool.acquire());
  TRY(conn->exec(dry_run ? "BEGIN" : "BEGIN IMMEDIATE"));
  // The body's error is kept in `outcome` instead of returned at once, so that the ROLLBACK below
  // still runs.
  db::DbResult<std::optional<T>> outcome = body(*conn);
  // Covers an error, a stale plan and a dry run. In the last case `outcome` is filled, and the
  // caller gets the answer of writes that are then undone.
  if (!outcome || !*outcome || dry_run) {
    auto rolled_back = conn->exec("ROLLBACK");
    // A failed rollback is reported only when the body itself succeeded; otherwise the body's
    // error, the earlier cause, is the one returned.
    if (outcome && !rolled_back) return std::unexpected(rolled_back.error());
    return outcome;
  }
  if (auto committed = conn->exec("COMMIT"); !committed) {
    // A failed COMMIT can leave the transaction open. The result of this ROLLBACK is dropped so
    // that the caller sees why the commit failed.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");  // the pool rolls back again before lending it
    return std::unexpected(committed.error());
  }
  return outcome;
}

// Completes the answer of a written plan (staged or fresh route).
void complete_written_plan(AutoFillWriteResult& result, AutoFillGatesPlan& gates,
                           const auto_fill::model::AutoFillPlanTimings& timings) {
  // Has to come first: the tally and the eligibility in the answer are both taken from
  // gates.eligibility, which this call updates with the fields the write skipped because they held
  // values.
  mark_non_empty_plan_fields(gates.eligibility, result.write.skipped_non_empty_values);
  const auto tally = auto_fill::inputs::tally_auto_fill_fields(
      std::span<const auto_fill::inputs::AutoFillPlanField>(gates.eligibility));
  // Takes the planned number of changes next to the write's own result. `timings` is copied from
  // here on, so callers fill in their figures before calling.
  result.auto_fill_outcome =
      auto_fill::inputs::summarize_applied_auto_fill_outcome(gates.changes.size(), tally, timings, result.write);
  result.auto_fill_eligibility = gates.eligibility;
  result.auto_fill_timings_ms = timings;
}

// The write with no changes while Auto Fill is off: it answers the listing's
// current `updated_at` and the write's operation id, and records nothing.
db::DbResult<decision_ledger::ApplyFieldValuesResult> write_nothing(db::Connection& conn, const ListingId& listing_id,
                                                                   const ApplyAutoFillValuesOptions& options) {
  return listings::apply_field_changes_to_listing(conn, kAutoFillWorkflowOwner, listing_id, {},
                                                  apply_field_options_from_auto_fill_options(options));
}

struct RouteAnswer {
  AutoFillWriteResult result;
  std::uint64_t lock_wait = 0;
};

// The staged route, with the write lock held. None: hand over to a fresh plan.
db::DbResult<std::optional<AutoFillWriteResult>> try_staged_route(AppState& state, const ListingId& listing_id,
                                                                  const ApplyAutoFillValuesOptions& options) {
  // The operation id, snapshot hash and listing are all part of the lookup. An entry without a
  // gates plan is treated like no entry at all.
  const std::optional<AutoFillStagedOperation> staged = find_staged_auto_fill_operation(
      auto_fill_plan_state(state).staged_operations, options.operation_id, options.source_snapshot_hash, listing_id);
  if (!staged || !staged->gates_plan) return std::optional<AutoFillWriteResult>{};
  db::Pool& pool = *state.db;

  const SteadyTime rules_clock = now_steady();
  const std::string fingerprint =
      TRY(as_db_result(auto_fill::inputs::load_listing_auto_fill_policy_fingerprint(pool, listing_id)));
  std::string decisions_key;
  {
    // The inner scope gives the connection back before the policy load below turns to the pool
    // again.
    db::PooledConnection conn = TRY(pool.acquire());
    decisions_key = TRY(as_db_result(auto_fill::inputs::load_auto_fill_decisions_key(*conn, listing_id))).key;
  }
  // An early exit before the plan is copied or a transaction begun. It does not replace the check
  // inside the transaction, as rules or decisions may still change in between.
  if (fingerprint != staged->rule_fingerprint || decisions_key != staged->decisions_key) {
    return std::optional<AutoFillWriteResult>{};
  }

  auto_fill::model::AutoFillPlanTimings timings;
  timings.snapshot_read = std::string(kSnapshotReadOperationStaged);
  timings.plan_trace_id = options.plan_trace_id;
  timings.snapshot_hit = true;
  const std::optional<auto_fill::model::AutoFillPolicy> policy =
      TRY(as_db_result(auto_fill::inputs::load_listing_auto_fill_policy_if_enabled(pool, listing_id)));
  // Covers the fingerprint, the decisions key and the policy, since the clock started before all
  // three.
  timings.rules_load = whole_ms_since(rules_clock);

  // The fingerprint leaves out the on/off switch, so turning Auto Fill off passes the comparison
  // above and shows only here. The request is then answered as rules-off instead of going on to a
  // fresh plan.
  if (!policy) {
    timings.snapshot_read = std::string(kSnapshotReadRulesOff);
    const bool dry_run = options.dry_run.value_or(false);
    auto written = TRY(in_transaction<decision_ledger::ApplyFieldValuesResult>(
        pool, dry_run, [&](db::Connection& conn) -> db::DbResult<std::optional<decision_ledger::ApplyFieldValuesResult>> {
          // Answers a value or an error, never none, which is why `written` is dereferenced below
          // without a test.
          return TRY(write_nothing(conn, listing_id, options));
        }));
    AutoFillWriteResult result{.write = std::move(*written)};
    result.auto_fill_outcome = auto_fill::inputs::rules_disabled_outcome(timings);
    result.auto_fill_timings_ms = std::move(timings);
    return std::optional<AutoFillWriteResult>{std::move(result)};
  }

  const SteadyTime gates_clock = now_steady();
  AutoFillGatesPlan gates = *staged->gates_plan;  // the store's copy stays as it was staged
  // The actor depends on what triggered this request, not on the staging, so it is set on the copy
  // just before writing.
  stamp_auto_fill_actor(gates, auto_fill_actor_for_trigger(options.trigger_source));
  record_plan_rules_timings(timings, *policy, gates);

  const bool dry_run = options.dry_run.value_or(false);
  auto written = TRY(in_transaction<decision_ledger::ApplyFieldValuesResult>(
      pool, dry_run, [&](db::Connection& conn) -> db::DbResult<std::optional<decision_ledger::ApplyFieldValuesResult>> {
        // Runs in the same transaction as the write. A real write began immediately and already
        // holds the database's write lock, so no other writer can slip in between this check and
        // the fields being written; the listing lock alone stops only those who take it.
        const bool current = TRY(as_db_result(auto_fill::inputs::is_auto_fill_plan_current(
            resolution::inputs::signature_hash_memo(state), conn, listing_id, currency_options(options), staged->source_snapshot_hash, staged->rule_fingerprint,
            staged->decisions_key)));
        if (!current) return std::optional<decision_ledger::ApplyFieldValuesResult>{};
        return TRY(write_auto_fill_plan_fields(conn, listing_id, gates, apply_field_options_from_auto_fill_options(options),
                                               resolution::runs::resolution_runs_state(state).score_requests));
      }));
  if (!written) return std::optional<AutoFillWriteResult>{};
  // Set before complete_written_plan, which copies the timings into the answer. The span includes
  // copying the plan, the currency check and the commit or rollback.
  timings.gates_and_apply = whole_ms_since(gates_clock);
  AutoFillWriteResult result{.write = std::move(*written)};
  complete_written_plan(result, gates, timings);
  return std::optional<AutoFillWriteResult>{std::move(result)};
}

// One fresh plan written under the lock; none when it went stale meanwhile.
db::DbResult<std::optional<AutoFillWriteResult>> write_fresh_plan(AppState& state, const ListingId& listing_id,
                                                                  const ApplyAutoFillValuesOptions& options,
                                                                  AutoFillPlanBuildResult& built) {
  db::Pool& pool = *state.db;
  const bool dry_run = options.dry_run.value_or(false);
  // No plan exists while the rules are off, so there are no hashes to compare; the policy is read
  // again inside the transaction instead.
  if (auto* off = std::get_if<AutoFillRulesOff>(&built)) {
    auto written = TRY(in_transaction<decision_ledger::ApplyFieldValuesResult>(
        pool, dry_run, [&](db::Connection& conn) -> db::DbResult<std::optional<decision_ledger::ApplyFieldValuesResult>> {
          const auto loaded =
              TRY(as_db_result(auto_fill::inputs::load_listing_auto_fill_policy_and_fingerprint(conn, listing_id)));
          // Switched on since the plan: the rules-off answer no longer holds.
          if (loaded.first) return std::optional<decision_ledger::ApplyFieldValuesResult>{};
          return TRY(write_nothing(conn, listing_id, options));
        }));
    if (!written) return std::optional<AutoFillWriteResult>{};
    AutoFillWriteResult result{.write = std::move(*written)};
    // Reads the timings before the next line moves them out of `built`, which is not used again
    // after a successful write.
    result.auto_fill_outcome = auto_fill::inputs::rules_disabled_outcome(off->timings);
    result.auto_fill_timings_ms = std::move(off->timings);
    return std::optional<AutoFillWriteResult>{std::move(result)};
  }

  AutoFillPlanBuild& plan = std::get<AutoFillPlanBuild>(built);
  // A plan without gated fields writes nothing, like an empty one.
  AutoFillGatesPlan gates = plan.gates_plan ? *plan.gates_plan : AutoFillGatesPlan{};
  decision_ledger::ApplyFieldOptions write_options = apply_field_options_from_auto_fill_options(options);
  // Replaces the id taken from the options, so the write is recorded under the plan's own
  // operation id. The staged route keeps the id from the options, as that is the id its plan was
  // found by.
  write_options.operation_id = plan.operation_id;
  auto written = TRY(in_transaction<decision_ledger::ApplyFieldValuesResult>(
      pool, dry_run, [&](db::Connection& conn) -> db::DbResult<std::optional<decision_ledger::ApplyFieldValuesResult>> {
        // Compares with the hashes and keys the plan was built from, because planning ran without
        // the listing lock and another write may have finished since.
        const bool current = TRY(as_db_result(auto_fill::inputs::is_auto_fill_plan_current(
            resolution::inputs::signature_hash_memo(state), conn, listing_id, currency_options(options), plan.source_snapshot_hash, plan.rule_fingerprint,
            plan.decisions_key)));
        if (!current) return std::optional<decision_ledger::ApplyFieldValuesResult>{};
        return TRY(write_auto_fill_plan_fields(conn, listing_id, gates, write_options,
                                               resolution::runs::resolution_runs_state(state).score_requests));
      }));
  if (!written) return std::optional<AutoFillWriteResult>{};
  AutoFillWriteResult result{.write = std::move(*written)};
  // Marks skipped fields on the local copy of the gates, not on the plan in `built`.
  complete_written_plan(result, gates, plan.timings);
  if (plan.source_evidence_diagnostics) result.auto_fill_source_evidence_diagnostics = *plan.source_evidence_diagnostics;
  return std::optional<AutoFillWriteResult>{std::move(result)};
}

}  // namespace

// A single attempt, and the place where the order of routes is decided. Early error returns need
// no unlock of their own, as `guard` releases the lock if it holds it.
db::DbResult<AutoFillWriteResult> apply_auto_fill_values_once(platform::AppHandle& app, AppState& state,
                                                              const ListingId& listing_id,
                                                              const ApplyAutoFillValuesOptions& options,
                                                              const ApplyAutoFillHooks& hooks) {
  const auto lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  // Declared after `lock`, so it is destroyed first and never unlocks a mutex that is already
  // gone. Locking is deferred because a dry run plans before it takes the lock.
  std::unique_lock guard(*lock, std::defer_lock);
  const bool dry_run = options.dry_run.value_or(false);

  // Sets the lock wait, asks for the provenance refresh while the lock is
  // still held, and answers.
  auto finish = [&](AutoFillWriteResult result, std::uint64_t lock_wait) -> db::DbResult<AutoFillWriteResult> {
    if (result.auto_fill_timings_ms) result.auto_fill_timings_ms->lock_wait = lock_wait;
    // A dry run was rolled back and an empty `applied` changed no field, so neither has provenance
    // to refresh.
    if (!dry_run && !result.write.applied.empty()) {
      sources::pipeline::schedule_listing_provenance_refresh(
          app, state, listing_id, true,
          {services::ListingChangeDomain::Listing, services::ListingChangeDomain::Resolution,
           services::ListingChangeDomain::Decisions});
    }
    // Unlocking a unique_lock that does not own its mutex throws, hence the test.
    if (guard.owns_lock()) guard.unlock();
    return result;
  };

  // Dry runs skip the prepared and staged routes and are always answered from a fresh plan.
  if (!dry_run) {
    const SteadyTime requested = now_steady();
    guard.lock();
    const std::uint64_t first_wait = whole_ms_since(requested);

    // Three endings: an error stops the request, a write result finishes it, and a refusal counts
    // only if the request named a projection. Without such ids the refusal is ignored and the
    // staged route is tried.
    auto prepared = try_apply_prepared_projection(state, listing_id, options);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (auto* written = std::get_if<AutoFillWriteResult>(&*prepared)) return finish(std::move(*written), first_wait);
    if (names_prepared_projection(options)) {
      const auto& refusal = std::get<PreparedProjectionRefusal>(*prepared);
      // The reason and detail go out in this event; the returned error carries only the general
      // "listing changed" text.
      emit_prepared_projection_rejected(app, listing_id, refusal.reason, refusal.detail);
      return std::unexpected(layer_error(std::string(kAutoFillListingChanged)));
    }

    auto staged = TRY(try_staged_route(state, listing_id, options));
    if (staged) return finish(std::move(*staged), first_wait);
    // Released so that other writers of this listing need not wait while a fresh plan is built.
    guard.unlock();
  }

  // The fresh route plans without the lock and checks the plan again inside
  // the write transaction; a listing that keeps changing gets three plans.
  std::size_t stale_plans = 0;
  while (true) {
    AutoFillPlanBuildResult built = TRY(as_db_result(build_auto_fill_plan(state, listing_id, {}, options, false)));
    // Called with 0, 1 or 2, after planning and before the lock is taken: the gap in which a
    // change to the listing makes the plan stale.
    if (hooks.after_fresh_plan) hooks.after_fresh_plan(stale_plans);
    const SteadyTime requested = now_steady();
    guard.lock();
    // Only the wait of the round that succeeds is reported; waits of stale rounds and of the
    // earlier routes are not added.
    const std::uint64_t second_wait = whole_ms_since(requested);
    auto written = TRY(write_fresh_plan(state, listing_id, options, built));
    if (written) return finish(std::move(*written), second_wait);
    guard.unlock();
    // The first two stale plans see 0 and 1 here and go round again; the third sees 2 and ends the
    // request.
    if (stale_plans > 1) return std::unexpected(layer_error(std::string(kAutoFillListingChanged)));
    ++stale_plans;
  }
}

db::DbResult<AutoFillWriteResult> apply_auto_fill_values(platform::AppHandle& app, AppState& state,
                                                         const ListingId& listing_id,
                                                         const ApplyAutoFillValuesOptions& options,
                                                         const ApplyAutoFillHooks& hooks) {
  // Turned away before a lock is looked up or a connection borrowed.
  if (listing_id.empty()) return std::unexpected(layer_error(std::string(services::kListingNotFound)));
  if (options.dry_run.value_or(false)) return apply_auto_fill_values_once(app, state, listing_id, options, hooks);
  // Each attempt runs the whole sequence again with its own lock and plan. The options are passed
  // by const reference and never moved from, so a later attempt sees the same request.
  return db::run_write_with_retry([&] { return apply_auto_fill_values_once(app, state, listing_id, options, hooks); });
}

}  // namespace kerbonix::auto_fill::plan
