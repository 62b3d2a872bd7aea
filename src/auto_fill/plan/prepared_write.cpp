/*
 * Writes a cached prepared projection after comparing the data it was built from with what the
 * database holds now. Checks on the options and the cached record come first; the rest run inside
 * one write transaction, where the policy, listing timestamp, decisions and evidence signature are
 * read again. If they match, the projection's rows become a gates plan that is written and, when
 * something was applied, captured for a successor bundle before the commit. Bundles are reissued
 * or built after the commit, so none is offered for a write that was rolled back. A refusal
 * travels as a successful result, a database or write failure as an error.
 */
#include "auto_fill/plan/prepared_write.hpp"

#include <chrono>
#include <span>
#include <string>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_write.hpp"
#include "auto_fill/plan/post_write_capture.hpp"
#include "auto_fill/plan/write_errors.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/decisions_id.hpp"
#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::inputs::ApplyAutoFillValuesOptions;

// No database call failed when this is used, so the code is 0 and the message alone carries the
// meaning.
db::DbError layer_error(std::string message) { return db::DbError{.code = 0, .message = std::move(message)}; }

// An absent option and one holding only whitespace both come out empty, so callers need a single
// empty() test.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_unicode_whitespace(*text)) : std::string();
}

// After BEGIN this result has to pass through `abandon`; returned directly it would skip the
// rollback.
PreparedWriteOutcome refused(PreparedProjectionRejection reason, std::optional<Json> detail = std::nullopt) {
  return PreparedProjectionRefusal{.reason = reason, .detail = std::move(detail)};
}

// What the checks in the transaction hand to the write.
struct CheckedState {
  // Reused after the write for the capture and the timings, so both describe the policy that was
  // checked.
  auto_fill::model::AutoFillPolicy policy;
  std::string rule_fingerprint;
};

}  // namespace

// The transaction begins and ends in here. Between BEGIN and COMMIT an early return has to go
// through `abandon`; a failed COMMIT does its own rollback.
db::DbResult<PreparedWriteOutcome> try_apply_prepared_projection(AppState& state, const ListingId& listing_id,
                                                                 const ApplyAutoFillValuesOptions& options) {
  // The cache lookup needs both values, so a missing one is reported just like a cache miss.
  if (!options.prepared_projection_bundle_id || !options.source_snapshot_hash) {
    return refused(PreparedProjectionRejection::bundle_not_cached);
  }
  AutoFillPlanState& plan_state = auto_fill_plan_state(state);
  std::optional<CachedPreparedProjectionBundle> cached = find_cached_prepared_projection_bundle(
      plan_state.bundles, *options.prepared_projection_bundle_id, *options.source_snapshot_hash, listing_id.view());
  if (!cached) return refused(PreparedProjectionRejection::bundle_not_cached);
  // A reference into `cached`, which therefore has to stay in place until the function returns.
  const PreparedProjectionBundleRecord& bundle = cached->record;

  // The trimmed ids are used from here on, in the checks, the operation id and the receipt. The
  // row lookup compares byte for byte, so stray whitespace would make it miss.
  const std::string projection_id = trimmed(options.prepared_projection_id);
  if (projection_id.empty()) return refused(PreparedProjectionRejection::projection_id_missing);
  const std::string overlay_variant_id = trimmed(options.prepared_projection_overlay_variant_id);
  if (overlay_variant_id.empty()) return refused(PreparedProjectionRejection::overlay_variant_missing);
  if (!is_overlay_variant_authorized(bundle.current_overlay_variant_id, bundle.current_auto_fill_rules_enabled,
                                     overlay_variant_id)) {
    return refused(PreparedProjectionRejection::overlay_variant_not_authorized);
  }
  // `check` dereferences the core, so its absence has to be settled before the transaction.
  if (!bundle.core) {
    return refused(PreparedProjectionRejection::projection_rows_missing);
  }

  // Started before the connection is acquired, so the reported time includes waiting for it and
  // for the write lock.
  const SteadyTime gates_clock = now_steady();
  db::PooledConnection conn = TRY(state.db->acquire());
  // IMMEDIATE takes SQLite's write lock at once. With a deferred transaction another connection
  // could commit between the checks and the write.
  TRY(conn->exec("BEGIN IMMEDIATE"));
  // Every way out before the commit rolls back; a refusal whose rollback
  // fails becomes that failure.
  auto abandon = [&](db::DbResult<PreparedWriteOutcome> outcome) -> db::DbResult<PreparedWriteOutcome> {
    auto rolled_back = conn->exec("ROLLBACK");
    // When the outcome is already an error, that first error is kept and the rollback's is
    // dropped.
    if (outcome && !rolled_back) return std::unexpected(rolled_back.error());
    return outcome;
  };
  // A lambda, so that TRY leaves only the checks and the caller can still roll back. The order of
  // the comparisons decides which reason is reported when several things changed.
  auto check = [&]() -> db::DbResult<std::variant<CheckedState, PreparedProjectionRefusal>> {
    using Checked = std::variant<CheckedState, PreparedProjectionRefusal>;
    auto [policy, fingerprint] =
        TRY(as_db_result(auto_fill::inputs::load_listing_auto_fill_policy_and_fingerprint(*conn, listing_id)));
    if (!policy) return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::rules_disabled, {}}};
    if (rule_settings_signature(fingerprint) != bundle.rule_settings_signature) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::rule_settings_changed, {}}};
    }
    if (auto_fill::model::auto_fill_overlay_policy_id(*policy) != bundle.overlay_policy_signature) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::overlay_policy_changed, {}}};
    }
    // Looks the rows up under the policy just loaded, not one remembered from when the bundle was
    // prepared.
    if (!has_projection_rows(*bundle.core, *policy, projection_id)) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::projection_rows_missing, {}}};
    }
    auto updated_at = TRY(conn->query_one("SELECT updated_at FROM listings WHERE id = ?1", listing_id));
    // A listing that no longer exists is an error, not a refusal.
    if (!updated_at) return std::unexpected(layer_error(std::string(services::kListingNotFound)));
    if (updated_at->get_text("updated_at") != bundle.listing_updated_at) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::listing_updated, {}}};
    }
    // Compared before the decisions id below, so when both differ the refusal names the user
    // clears.
    const std::string decisions_key = TRY(as_db_result(auto_fill::model::read_auto_fill_decisions_key(*conn, listing_id)));
    if (decisions_key != bundle.decisions_key) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::user_clears_changed, {}}};
    }
    const auto latest = TRY(as_db_result(auto_fill::inputs::load_latest_field_decisions(*conn, listing_id)));
    if (auto_fill::inputs::auto_fill_decisions_id(latest) != bundle.decisions_signature) {
      return Checked{PreparedProjectionRefusal{PreparedProjectionRejection::decisions_changed, {}}};
    }
    const auto signatures =
        TRY(as_db_result(resolution::inputs::load_resolution_input_signatures_on_connection(
            resolution::inputs::signature_hash_memo(state), *conn, listing_id.view())));
    // The last comparison, so a refusal that carries evidence detail means everything before it
    // still matched.
    if (signatures.evidence_signature != bundle.source_snapshot_hash) {
      return Checked{PreparedProjectionRefusal{
          PreparedProjectionRejection::source_evidence_changed,
          describe_source_evidence_change(plan_state.recorded_source_snapshots,
                                          bundle.source_snapshot_hash, signatures.evidence_signature)}};
    }
    // Moved out only now, because the comparisons above still read both.
    return Checked{CheckedState{.policy = std::move(*policy), .rule_fingerprint = std::move(fingerprint)}};
  };
  auto checked = check();
  if (!checked) return abandon(std::unexpected(std::move(checked.error())));
  if (auto* refusal = std::get_if<PreparedProjectionRefusal>(&*checked)) return abandon(std::move(*refusal));
  const CheckedState& current = std::get<CheckedState>(*checked);

  // The rows the user saw: the projection's row set under the overlay variant.
  std::optional<AutoFillGatesPlan> projected = build_auto_fill_gates_plan_from_projection(
      *bundle.core, bundle.overlay, projection_id, overlay_variant_id,
      auto_fill_actor_for_trigger(options.trigger_source));
  // The earlier row check doesn't replace this one: here the overlay variant is applied too, and
  // that can also yield no plan.
  if (!projected) return abandon(refused(PreparedProjectionRejection::projection_rows_missing));
  AutoFillGatesPlan gates = std::move(*projected);
  // The rows don't carry the foundation's flags; the bundle's foundation does,
  // and the unfill pass needs them.
  if (bundle.foundation) gates.flags = bundle.foundation->flags;
  ApplyFieldOptions write_options = apply_field_options_from_auto_fill_options(options);
  // Ties the write to this exact bundle, projection and overlay variant instead of an id from the
  // options.
  write_options.operation_id = auto_fill::model::auto_fill_prepared_commit_id(cached->bundle_id, projection_id,
                                                                       overlay_variant_id);

  auto written = write_auto_fill_plan_fields(*conn, listing_id, gates, write_options,
                                            resolution::runs::resolution_runs_state(state).score_requests);
  if (!written) return abandon(std::unexpected(std::move(written.error())));
  AutoFillWriteResult result{.write = std::move(*written)};

  std::optional<AutoFillPostWriteCapture> capture;
  // Runs before COMMIT on the same connection, so it sees the rows just written. With nothing
  // applied there is no new state to capture.
  if (!result.write.applied.empty()) {
    PostWriteCaptureOutcome captured = capture_post_write_listing_state(
        resolution::inputs::signature_hash_memo(state), *conn, listing_id, result.write.updated_at,
        PostWriteCaptureBasis{.template_id = bundle.listing.template_id,
                              .foundation_key = bundle.foundation_key,
                              .resolved_fields = bundle.resolved_fields.get()},
        current.policy, current.rule_fingerprint, true);
    // A failed capture costs only the successor bundle; the write still goes on to its commit.
    capture = decline_successor_on_capture_failure(std::move(captured),
                                                   result.auto_fill_prepared_projection_successor_declined);
  }

  if (auto committed = conn->exec("COMMIT"); !committed) {
    // SQLite may keep the transaction open after a failed COMMIT or may have ended it already,
    // hence the test. The commit's error is the one returned.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return std::unexpected(committed.error());
  }

  // With nothing applied the bundle still describes the listing and is issued again; otherwise a
  // successor needs the capture.
  if (result.write.applied.empty()) {
    if (auto same = reissue_prepared_projection_bundle(cached->bundle_id, bundle)) {
      result.auto_fill_prepared_projection_successor = *same;
    }
  } else if (capture) {
    if (auto successor = build_successor_projection_bundle(plan_state.bundles, bundle, *capture)) {
      result.auto_fill_prepared_projection_successor = *successor;
    }
  }
  // The timestamp and evidence hash are those of the bundle that was written from, not the values
  // after the write.
  auto_fill::model::set_prepared_projection_receipt(result.auto_fill_prepared_projection_receipt, cached->bundle_id,
                                             projection_id, overlay_variant_id, bundle.listing_updated_at,
                                             bundle.source_snapshot_hash);

  // Has to precede the tally, which counts these marks.
  mark_non_empty_plan_fields(gates.eligibility, result.write.skipped_non_empty_values);
  auto_fill::model::AutoFillPlanTimings timings;
  timings.snapshot_read = "prepared_projection_bundle";
  timings.plan_trace_id = options.plan_trace_id;
  timings.snapshot_hit = true;
  record_plan_rules_timings(timings, current.policy, gates);
  timings.gates_and_apply = whole_ms_since(gates_clock);
  const auto tally = auto_fill::inputs::tally_auto_fill_fields(
      std::span<const auto_fill::inputs::AutoFillPlanField>(gates.eligibility));
  result.auto_fill_outcome =
      auto_fill::inputs::summarize_applied_auto_fill_outcome(gates.changes.size(), tally, timings, result.write);
  // Moved only after the tally and the summary have read the gates and the timings.
  result.auto_fill_eligibility = std::move(gates.eligibility);
  result.auto_fill_timings_ms = std::move(timings);
  return PreparedWriteOutcome{std::move(result)};
}

}  // namespace kerbonix::auto_fill::plan
