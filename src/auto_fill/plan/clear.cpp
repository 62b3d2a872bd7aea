/*
 * Runs the clear as two layers. The outer command takes the listing's write lock, makes the
 * attempts and schedules the follow-up refresh; the inner function makes one attempt in one
 * transaction. An attempt passes its gates in order: the stored switches, the announced intent,
 * the changes built from past decisions, the field write, the intent a second time, then the
 * commit. A projection bundle held by the front end rides along and, if it still matches the
 * listing, gets a successor after the write. The step constants and the reporter describe this
 * path to diagnostics and never steer it.
 */
#include "auto_fill/plan/clear.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "auto_fill/model/policy.hpp"
#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/post_write_capture.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "db/write_tracker.hpp"
#include "decision_ledger/field_change.hpp"
#include "listings/field_write.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "auto_fill/inputs/clear_diagnostic.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/options.hpp"
#include "auto_fill/inputs/values.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "services/environment.hpp"
#include "settings/auto_fill_extraction_intents.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/db_write_diagnostics.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using decision_ledger::ApplyFieldChange;
using decision_ledger::ApplyFieldOptions;
using decision_ledger::ApplyFieldValuesResult;
using auto_fill::inputs::ClearAutoFillValuesOptions;
using auto_fill::inputs::LatestFieldDecisionRow;
using settings::DbWriteStep;

// Both settings are read inside the attempt's transaction, so the decision to clear and the clear
// itself work on the same database state.
constexpr std::string_view kAutoFillExtractionKey = "auto_fill_extraction";
constexpr std::string_view kAutoUnfillKey = "source_panel_auto_unfill_when_auto_fill_off";
constexpr std::string_view kWorkflowOwner = "auto_fill";

constexpr std::string_view kStartedEvent = "auto-fill-backend-clear-db-started";
constexpr std::string_view kPhaseEvent = "auto-fill-backend-clear-db-phase";
constexpr std::string_view kErrorEvent = "auto-fill-backend-clear-db-error";
constexpr std::string_view kCompletedEvent = "auto-fill-backend-clear-db-completed";

// Fixes the event and the status, so the steps below differ just in the five arguments. These are
// views, which is why callers pass literals or constants.
constexpr DbWriteStep phase_step(std::string_view stage, std::string_view phase, std::string_view decision,
                                 std::string_view reason, std::string_view expected_next) {
  return {.event = kPhaseEvent,
          .stage = stage,
          .status = "active",
          .phase = phase,
          .decision = decision,
          .reason = reason,
          .expected_next = expected_next};
}

// Leaves expected_next empty because an error step ends the attempt: each use goes through
// ClearReporter::failed and is returned at once.
constexpr DbWriteStep error_step(std::string_view stage, std::string_view reason) {
  return {.event = kErrorEvent,
          .stage = stage,
          .status = "failed",
          .phase = "error",
          .decision = "rejected",
          .reason = reason,
          .expected_next = std::nullopt};
}

// The command's own steps.
constexpr DbWriteStep kReceived{.event = kStartedEvent,
                                .stage = "command-received",
                                .status = "active",
                                .phase = "input",
                                .decision = "requested",
                                .reason = "command_invoked",
                                .expected_next = "state"};
constexpr DbWriteStep kLockAcquired =
    phase_step("listing-write-lock-acquired", "state", "accepted", "lock_acquired", "effect");
constexpr DbWriteStep kRetryScheduled =
    phase_step("retry-after-transient-lock", "effect", "requested", "database_locked_retry_scheduled", "effect");
constexpr DbWriteStep kRefreshScheduled =
    phase_step("post-write-refresh-scheduled", "settle", "requested", "provenance_refresh_scheduled", "render");
constexpr DbWriteStep kCompleted{.event = kCompletedEvent,
                                 .stage = "command-complete",
                                 .status = "success",
                                 .phase = "settle",
                                 .decision = "accepted",
                                 .reason = "command_completed",
                                 .expected_next = "render"};

// The steps of one attempt.
constexpr DbWriteStep kBeginStart =
    phase_step("transaction-begin-start", "effect", "requested", "transaction_begin_requested", "effect");
constexpr DbWriteStep kBegun = phase_step("transaction-begun", "effect", "accepted", "transaction_started", "effect");
constexpr DbWriteStep kSettingReadStart =
    phase_step("auto-fill-setting-read-start", "state", "requested", "auto_fill_setting_read_requested", "decision");
// Only the stage name is fixed here. The decision, reason and next phase depend on the switches
// just read, so run_auto_fill_clear builds that step when it reports it.
constexpr std::string_view kSettingReadComplete = "auto-fill-setting-read-complete";
constexpr DbWriteStep kListingReadStart =
    phase_step("listing-read-start", "state", "requested", "listing_read_requested", "decision");
constexpr DbWriteStep kListingReadComplete =
    phase_step("listing-read-complete", "state", "accepted", "listing_read_complete", "decision");
constexpr DbWriteStep kIntentCheckRejected =
    phase_step("auto-fill-setting-intent-check", "decision", "rejected", "auto_fill_reenabled", "settle");
constexpr DbWriteStep kDecisionsReadStart =
    phase_step("decisions-read-start", "state", "requested", "field_decisions_read_requested", "decision");
constexpr DbWriteStep kDecisionsReadComplete =
    phase_step("decisions-read-complete", "state", "accepted", "field_decisions_read_complete", "decision");
// Shares its stage name with kNoChanges; a listener tells the two apart by decision and reason.
constexpr DbWriteStep kChangesBuilt =
    phase_step("clear-change-build-complete", "decision", "accepted", "clear_changes_built", "effect");
// Rejected here does not end the attempt. The apply step still runs with an empty change list.
constexpr DbWriteStep kNoChanges =
    phase_step("clear-change-build-complete", "decision", "rejected", "no_matching_auto_fill_values", "effect");
constexpr DbWriteStep kApplyStart =
    phase_step("transaction-apply-start", "effect", "requested", "field_values_apply_requested", "effect");
constexpr DbWriteStep kApplyComplete =
    phase_step("transaction-apply-complete", "effect", "accepted", "field_values_apply_complete", "settle");
constexpr DbWriteStep kCommitSuppressed =
    phase_step("transaction-commit-suppressed", "decision", "rejected", "auto_fill_reenabled", "settle");
constexpr DbWriteStep kCommitStart =
    phase_step("transaction-commit-start", "settle", "requested", "transaction_commit_requested", "settle");
constexpr DbWriteStep kCommitComplete =
    phase_step("transaction-commit-complete", "settle", "accepted", "transaction_commit_complete", "settle");

constexpr DbWriteStep kBeginFailed = error_step("transaction-begin", "transaction_begin_failed");
constexpr DbWriteStep kSettingReadFailed = error_step("auto-fill-setting-read", "auto_fill_setting_read_failed");
// Belongs to the path where the switches forbid the clear and just the listing's revision is read,
// not the whole row.
constexpr DbWriteStep kRevisionReadFailed = error_step("listing-revision-read", "listing_revision_read_failed");
constexpr DbWriteStep kListingReadFailed = error_step("listing-read", "listing_read_failed");
constexpr DbWriteStep kDecisionsReadFailed = error_step("decisions-read", "field_decisions_read_failed");
constexpr DbWriteStep kApplyFailed = error_step("transaction-apply", "field_values_apply_failed");
constexpr DbWriteStep kCommitFailed = error_step("transaction-commit", "transaction_commit_failed");

constexpr std::string_view kFieldDecisionLoadMode = "latest_per_field_path";

// Whole milliseconds since `start`, saturating; a clock that went back gives 0.
std::uint64_t whole_ms_since(SteadyTime start) {
  const auto elapsed = now_steady() - start;
  if (elapsed.count() <= 0) return 0;
  // Splits the span into whole seconds and a rest below one second, so that the overflow test can
  // be made before multiplying. 2,345,900,000 ns gives 2 s and 345 ms, hence 2345; the last 0.9 ms
  // is cut off, not rounded.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto sub_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - seconds).count();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto whole_seconds = static_cast<std::uint64_t>(seconds.count());
  // The bound is rearranged so that the test itself cannot overflow: if whole_seconds is at most
  // (kMax - sub_ms) / 1000, then whole_seconds * 1000 + sub_ms fits.
  if (whole_seconds > (kMax - static_cast<std::uint64_t>(sub_ms)) / 1000) return kMax;
  return whole_seconds * 1000 + static_cast<std::uint64_t>(sub_ms);
}

// An option that was not given is reported as null, which keeps it distinct from an explicit
// false.
Json optional_flag(const std::optional<bool>& flag) { return flag ? Json(*flag) : Json(nullptr); }
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Missing text, empty text and text of nothing but whitespace count alike.
bool is_blank(const std::optional<std::string>& text) { return !text || trim_unicode_whitespace(*text).empty(); }

Error listing_not_found() { return Error(ErrorKind::not_found, std::string(services::kListingNotFound)); }

// Reports the clear's steps under its flow. Attributes are only built where
// diagnostics go out.
class ClearReporter {
 public:
  // Keeps references and a view, no copies, so the app, the state, the write and the listing id
  // must outlive the reporter.
  ClearReporter(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write, std::string_view listing_id)
      : app_(app), state_(state), write_(write), listing_id_(listing_id) {}

  // make runs at the moment of the report and not before, so a duration computed inside it covers
  // the time up to that report. Outside a development environment it never runs, so it must not do
  // work the clear depends on.
  template <class Make>
  void operator()(const DbWriteStep& step, Make make) const {
    if (!services::is_dev_environment()) return;
    auto_fill::inputs::emit_auto_fill_clear_diagnostic(app_, state_, write_, listing_id_, step, make());
  }
  void operator()(const DbWriteStep& step) const {
    (*this)(step, [] { return Json::object(); });
  }
  // An error step carries the failure's labels; the failure is handed back.
  std::unexpected<Error> failed(const DbWriteStep& step, Error error) const {
    (*this)(step, [&] { return settings::label_sqlite_write_error(error.message); });
    // The labels above read error.message, so the move has to come after the report.
    return fail(std::move(error));
  }

 private:
  platform::AppHandle& app_;
  AppState& state_;
  const db::ActiveDbWrite& write_;
  std::string_view listing_id_;
};

// Reads the intent through the app state and not through the attempt's connection, as a switch-on
// still waiting for the lock has written nothing the transaction could see. The reading is handed
// back through the parameter so that the caller can report its generation. A state that does not
// equal true counts as no switch-on.
bool auto_fill_intent_enabled(AppState& state, const ListingId& listing_id, db::AutoFillExtractionReading& reading) {
  reading = db::read_listing_auto_fill_extraction(state, listing_id);
  return reading.state == true;
}

// The bundle the front end holds, when it is still cached for this listing.
std::optional<CachedPreparedProjectionBundle> find_held_projection(const PreparedProjectionBundleCache& bundles,
                                                                   const ClearAutoFillValuesOptions& options,
                                                                   std::string_view listing_id) {
  // The two optionals are dereferenced just below, so this check must stay in front. An id without
  // its hash, or a hash without its id, finds nothing.
  if (is_blank(options.prepared_projection_bundle_id) || is_blank(options.source_snapshot_hash)) return std::nullopt;
  return find_cached_prepared_projection_bundle(bundles, *options.prepared_projection_bundle_id,
                                                *options.source_snapshot_hash, listing_id);
}

// A projection is only worth a successor when it was built on the listing as
// this attempt read it.
std::optional<CachedPreparedProjectionBundle> keep_projection_for_listing_revision(
    std::optional<CachedPreparedProjectionBundle> projection, std::string_view listing_updated_at) {
  // Compares the revision the bundle was built on with the one read in this transaction. If they
  // differ, the bundle describes an older listing, and carrying it forward would mix two states.
  if (!projection || projection->record.listing_updated_at != listing_updated_at) return std::nullopt;
  return projection;
}

// Policy and fingerprint come from one read of the settings, so they describe the same rules.
struct SuccessorRules {
  auto_fill::model::AutoFillPolicy policy;
  std::string fingerprint;
};

// The listing's Auto Fill rules, whatever its switch says; an unreadable
// setting only costs the successor.
std::optional<SuccessorRules> read_successor_rules(db::Connection& conn, std::string_view listing_id) {
  // A failed read gives nullopt and not an error: the clear goes on, and without rules no capture
  // and no successor are made.
  auto values = settings::query_automation_setting_values(conn, listing_id, auto_fill::model::kAutoFillPolicySettingKeys);
  if (!values) return std::nullopt;
  return SuccessorRules{auto_fill::model::parse_auto_fill_policy(*values, std::nullopt),
                        auto_fill::model::format_auto_fill_policy_fingerprint(*values)};
}

// The answer when the clear stands back: the switches forbid it, or the intent forbids it before
// or after the write. The caller gets a success with the revision that remains valid, not an
// error.
AutoFillWriteResult unchanged_result(std::string_view listing_id, std::string_view updated_at,
                                     const ClearAutoFillValuesOptions& options) {
  AutoFillWriteResult out;
  out.write = auto_fill::inputs::empty_auto_fill_clear_result(listing_id, updated_at, options.operation_id);
  return out;
}

}  // namespace

void map_auto_unfilled_changes(std::span<const std::pair<std::string, std::string>> targets,
                               std::vector<ApplyFieldChange>& changes) {
  for (const auto& [key, current] : targets) {
    changes.push_back(auto_fill::inputs::build_auto_fill_clear_change(key, "auto_unfilled"));
  }
}

// One attempt, read from top to bottom: each failure or rejection returns early, and leaving
// without a commit undoes the writes. Since an attempt keeps nothing for the next one, the caller
// can simply call again after a busy error; the bundle, the settings and the listing are then read
// afresh.
Result<AutoFillWriteResult> run_auto_fill_clear(platform::AppHandle& app, AppState& state, const ListingId& listing_id,
                                                const ClearAutoFillValuesOptions& options,
                                                const db::ActiveDbWrite& write) {
  const ClearReporter report(app, state, write, listing_id.view());
  const ListingId& id = listing_id;
  const bool dry_run = options.dry_run.value_or(false);
  const bool force = options.force.value_or(false);
  // Looked up before the transaction begins and kept in a local for the whole attempt, because
  // later steps read its record after the write and after the commit.
  std::optional<CachedPreparedProjectionBundle> projection =
      find_held_projection(auto_fill_plan_state(state).bundles, options, id.view());

  report(kBeginStart, [&] {
    return Json{{"dryRun", optional_flag(options.dry_run)}, {"operationId", optional_text(options.operation_id)}};
  });
  // One variable times the phases in turn. It has to be restarted before each phase, since the
  // detail lambdas subtract it from the clock when they run.
  SteadyTime phase_started = now_steady();
  // A dry run writes nothing, so it need not hold the database's write lock.
  auto begun = dry_run ? db::Transaction::begin(*state.db) : db::Transaction::begin_immediate(*state.db);
  if (!begun) return report.failed(kBeginFailed, begun.error());
  // The transaction stays owned by begun. Both tx and conn refer into it and are valid as long as
  // begun is in scope, which is the rest of the function.
  db::Transaction& tx = *begun;
  db::Connection& conn = tx.connection();
  report(kBegun, [&] { return Json{{"phaseDurationMs", whole_ms_since(phase_started)}}; });

  report(kSettingReadStart, [&] { return Json{{"force", force}}; });
  phase_started = now_steady();
  auto extraction = settings::read_listing_automation_setting_value(conn, id.view(), kAutoFillExtractionKey);
  if (!extraction) return report.failed(kSettingReadFailed, extraction.error());
  auto unfill = settings::read_listing_automation_setting_value(conn, id.view(), kAutoUnfillKey);
  if (!unfill) return report.failed(kSettingReadFailed, unfill.error());
  // false is the fallback handed to the parser for both switches. With both at false the clear
  // does not go ahead unless it is forced.
  const bool auto_fill_enabled = common::parse_bool_setting(*extraction, false);
  const bool auto_unfill_enabled = common::parse_bool_setting(*unfill, false);
  // Shared by the accepting and the rejecting report, so both show the switches the decision was
  // made on.
  const auto switch_details = [&] {
    return Json{{"phaseDurationMs", whole_ms_since(phase_started)},
                {"autoFillEnabled", auto_fill_enabled},
                {"autoUnfillEnabled", auto_unfill_enabled},
                {"force", force}};
  };

  // Without force the clear needs auto-unfill on and Auto Fill off. When Auto Fill is on, that is
  // the reason given, whatever auto-unfill says: on/on and on/off both report auto_fill_reenabled,
  // while off/off reports auto_unfill_disabled.
  if (!force && !(auto_unfill_enabled && !auto_fill_enabled)) {
    const std::string_view reason = auto_fill_enabled ? "auto_fill_reenabled" : "auto_unfill_disabled";
    // The unchanged result needs nothing but the current revision, so the row is neither read in
    // full nor decoded here.
    auto row = conn.query_one("SELECT updated_at FROM listings WHERE id = ?1", id);
    if (!row) return report.failed(kRevisionReadFailed, row.error());
    // Two layers are checked: the outer result fails when the query fails, the inner one is empty
    // when no listing has this id.
    if (!*row) return report.failed(kRevisionReadFailed, listing_not_found());
    auto updated_at = (*row)->text("updated_at");
    if (!updated_at) return report.failed(kRevisionReadFailed, updated_at.error());
    report(phase_step(kSettingReadComplete, "decision", "rejected", reason, "settle"), [&] {
      Json out = switch_details();
      out["appliedFieldCount"] = 0;
      out["listingUpdatedAt"] = *updated_at;
      return out;
    });
    return unchanged_result(id.view(), *updated_at, options);
  }

  const std::string_view accepted = force ? "force_clear_requested" : "auto_fill_disabled";
  report(phase_step(kSettingReadComplete, "decision", "accepted", accepted, "decision"), switch_details);
  report(kListingReadStart);
  phase_started = now_steady();
  // Read inside the transaction, so the revision used below for the bundle and for a rollback
  // answer belongs to the state the write starts from.
  auto listing_row = conn.query_one("SELECT * FROM listings WHERE id = ?1", id);
  if (!listing_row) return report.failed(kListingReadFailed, listing_row.error());
  if (!*listing_row) return report.failed(kListingReadFailed, listing_not_found());
  auto decoded = listings::decode_listing_row(**listing_row);
  if (!decoded) return report.failed(kListingReadFailed, decoded.error());
  const listings::Listing& listing = *decoded;
  report(kListingReadComplete, [&] {
    return Json{{"phaseDurationMs", whole_ms_since(phase_started)}, {"listingUpdatedAt", listing.updated_at}};
  });

  // Filled by each intent check. A forced clear skips those checks, so for it the reading keeps
  // its defaults and is never reported.
  db::AutoFillExtractionReading intent;
  // Captures intent by reference, so the report after the second check shows the newer reading.
  // The name of the count varies: fields applied for the early check, fields rolled back for the
  // late one.
  const auto intent_details = [&](std::string_view count_key, std::size_t count) {
    return Json{{"autoFillIntentGeneration", intent.generation},
                {"autoFillIntentEnabled", intent.state == true},
                {"force", force},
                {count_key, count},
                {"listingUpdatedAt", listing.updated_at}};
  };
  // An early look that saves reading decisions and writing when a switch-on is already announced.
  // It does not replace the check before the commit, since an announcement can arrive during the
  // write.
  if (!force && auto_fill_intent_enabled(state, id, intent)) {
    report(kIntentCheckRejected, [&] { return intent_details("appliedFieldCount", 0); });
    return unchanged_result(id.view(), listing.updated_at, options);
  }

  projection = keep_projection_for_listing_revision(std::move(projection), listing.updated_at);
  std::optional<SuccessorRules> successor_rules;
  // Rules are loaded just for a bundle that matches the listing and has resolved fields. The
  // capture below relies on this: when successor_rules is set, projection and its resolved fields
  // are there to be dereferenced.
  if (projection && projection->record.resolved_fields) successor_rules = read_successor_rules(conn, id.view());

  report(kDecisionsReadStart);
  phase_started = now_steady();
  auto decisions = auto_fill::inputs::load_latest_field_decisions(conn, id);
  if (!decisions) return report.failed(kDecisionsReadFailed, decisions.error());
  const auto decision_details = [&] {
    return Json{{"phaseDurationMs", whole_ms_since(phase_started)},
                {"fieldDecisionRowCount", decisions->size()},
                {"fieldDecisionLoadMode", kFieldDecisionLoadMode}};
  };
  report(kDecisionsReadComplete, decision_details);
  phase_started = now_steady();

  // One change per standing value, in the order they were collected. The changes are built from
  // the listing and the decisions read in this same transaction.
  std::vector<ApplyFieldChange> changes;
  const auto records = auto_fill::inputs::as_decision_records(*decisions);
  map_auto_unfilled_changes(auto_fill::inputs::collect_standing_auto_fill_values(listing, records), changes);
  // Having nothing to clear is not a way out. The empty list still goes to the write path, whose
  // result supplies the operation id and the revision that the later steps use.
  report(changes.empty() ? kNoChanges : kChangesBuilt, [&] {
    Json out = decision_details();
    out["changeCount"] = changes.size();
    out["plannedClearCount"] = changes.size();
    return out;
  });

  // only_empty is off because the clear is aimed at fields that hold a value. if_updated_at passes
  // the caller's expected revision on to the write path.
  const ApplyFieldOptions write_options{.dry_run = options.dry_run,
                                        .force = options.force,
                                        .if_updated_at = options.if_updated_at,
                                        .operation_id = options.operation_id,
                                        .only_empty = false};
  report(kApplyStart, [&] {
    return Json{{"dryRun", optional_flag(options.dry_run)},
                {"onlyEmpty", false},
                {"operationId", optional_text(options.operation_id)},
                {"changeCount", changes.size()}};
  });
  phase_started = now_steady();
  // Writes through the transaction's own connection, so the field changes remain provisional until
  // the commit and vanish if a later step returns early.
  auto written = listings::apply_field_changes_to_listing(conn, kWorkflowOwner, id, changes, write_options);
  if (!written) return report.failed(kApplyFailed, written.error());
  AutoFillWriteResult result;
  result.write = std::move(*written);
  // Refers into result, so result must not be moved from before the last use of this name.
  const ApplyFieldValuesResult& applied = result.write;
  report(kApplyComplete, [&] {
    return Json{{"phaseDurationMs", whole_ms_since(phase_started)},
                {"operationId", applied.operation_id},
                {"appliedFieldCount", applied.applied.size()},
                {"skippedNonEmptyCount", applied.skipped_non_empty.size()},
                {"changeCount", changes.size()}};
  });

  // Checked before the commit, inside the transaction, so that nothing but
  // this write can have moved the listing since the projection was built.
  std::optional<AutoFillPostWriteCapture> capture;
  if (successor_rules) {
    // Holds a raw pointer into the bundle's record, so projection must stay alive and unchanged
    // until the capture has been made.
    const PostWriteCaptureBasis basis{.template_id = projection->record.listing.template_id,
                                      .foundation_key = projection->record.foundation_key,
                                      .resolved_fields = projection->record.resolved_fields.get()};
    // The capture reads the listing after the write, at the revision the write produced. Its
    // failure does not fail the clear: capture is then empty, and the declined field of the result
    // is there to carry the reason.
    capture = decline_successor_on_capture_failure(
        capture_post_write_listing_state(resolution::inputs::signature_hash_memo(state), conn, id, applied.updated_at, basis, successor_rules->policy,
                                         successor_rules->fingerprint, auto_fill_enabled),
        result.auto_fill_prepared_projection_successor_declined);
  }

  // The switch-on waits for this listing's lock, so only its announced intent
  // can tell that the user wants Auto Fill back: then nothing of this clear stays.
  if (!force && auto_fill_intent_enabled(state, id, intent)) {
    report(kCommitSuppressed, [&] { return intent_details("rolledBackAppliedFieldCount", applied.applied.size()); });
    // Returning without a commit undoes the writes, so the revision handed back is the one read
    // before them and not applied.updated_at, which will never exist in the database.
    return unchanged_result(id.view(), listing.updated_at, options);
  }

  report(kCommitStart, [&] {
    return Json{{"operationId", applied.operation_id}, {"appliedFieldCount", applied.applied.size()}};
  });
  phase_started = now_steady();
  // A dry run keeps nothing, whatever its transaction saw.
  if (!dry_run) {
    // A commit can fail as well, for example when the database is busy; the error goes back to the
    // caller, which decides on another attempt.
    if (auto committed = tx.commit(); !committed) return report.failed(kCommitFailed, committed.error());
  }
  // Comes after the commit because a failed commit has already returned above, so it leaves no
  // successor behind for a state that was rolled back. When no successor can be built the field
  // stays empty and the clear still succeeds.
  if (capture) {
    if (auto successor =
            build_successor_projection_bundle(auto_fill_plan_state(state).bundles, projection->record, *capture)) {
      result.auto_fill_prepared_projection_successor = *successor;
    }
  }

  report(kCommitComplete, [&] {
    return Json{{"phaseDurationMs", whole_ms_since(phase_started)},
                {"operationId", applied.operation_id},
                {"appliedFieldCount", applied.applied.size()},
                {"preparedProjectionSuccessorPresent", result.auto_fill_prepared_projection_successor.has_value()},
                {"preparedProjectionSuccessorDeclined", optional_text(result.auto_fill_prepared_projection_successor_declined)}};
  });
  return result;
}

Result<AutoFillWriteResult> clear_auto_fill_values(platform::AppHandle& app, AppState& state,
                                                   const ListingId& listing_id,
                                                   const std::optional<ClearAutoFillValuesOptions>& given) {
  const ListingId& id = listing_id;
  // run_auto_fill_clear requires a non-empty id, so an empty one is turned away before any
  // tracking or locking starts.
  if (id.empty()) return fail(ErrorKind::not_found, std::string(listings::kListingNotFoundRefreshList));
  const ClearAutoFillValuesOptions options = given.value_or(ClearAutoFillValuesOptions{});
  // Goes into the diagnostics and nowhere else; it has no effect on whether or how the values are
  // cleared.
  const std::string trigger_source = options.trigger_source.value_or("auto");
  const bool dry_run = options.dry_run.value_or(false);

  // Opened before the lock is requested, so the time spent waiting for it falls within the tracked
  // write. It is also declared before the reporter, which keeps a reference to its write.
  settings::TrackedDbWriteScope tracked(app, state, "clear_auto_fill_values", "auto_unfill", id.str(), std::nullopt,
                                        std::string("multiple"), std::nullopt);
  const ClearReporter report(app, state, tracked.write(), id.view());
  report(kReceived, [&] {
    return Json{{"dryRun", optional_flag(options.dry_run)},
                {"operationId", optional_text(options.operation_id)},
                {"triggerSource", trigger_source}};
  });

  const SteadyTime lock_requested = now_steady();
  // The handle is declared before the guard, so on scope exit the guard lets go of the mutex first
  // and the handle is dropped after it.
  const auto lock = db::listing_write_lock(*state.listing_write_locks, id);
  std::unique_lock guard(*lock);
  report(kLockAcquired, [&] {
    return Json{{"listingWriteLockWaitMs", whole_ms_since(lock_requested)}, {"triggerSource", trigger_source}};
  });

  // The lock stays held across the waits, so no other write of the listing
  // slips in between two attempts.
  std::uint64_t retries = 0;
  auto result = run_auto_fill_clear(app, state, id, options, tracked.write());
  while (!result) {
    // Three things end the attempts: a dry run, no delay left, or an error other than busy, which
    // waiting would not cure. The size test also keeps the index below in range. With two delays,
    // retries runs 0, 1, 2: the first two failures sleep and the third is returned, which makes
    // three attempts.
    if (dry_run || retries >= db::kWriteRetryDelays.size() || !result.error().is(ErrorKind::busy)) {
      tracked.end();
      guard.unlock();
      return fail(result.error());
    }
    const auto delay = db::kWriteRetryDelays[retries];
    // Counted up after the delay is picked and before the report, so the first retry uses delay 0
    // and is reported as attempt 1.
    ++retries;
    report(kRetryScheduled, [&] {
      return Json{{"attempt", retries},
                  {"retryDelayMs", delay.count()},
                  {"operationId", optional_text(options.operation_id)},
                  {"triggerSource", trigger_source},
                  {"error", result.error().message}};
    });
    // Blocks the calling thread for the delay, and other writers of this listing with it.
    sleep_for(delay);
    result = run_auto_fill_clear(app, state, id, options, tracked.write());
  }

  const ApplyFieldValuesResult& written = result->write;
  // An unchanged result has no applied fields, so a clear that stood back schedules nothing, and
  // neither does a dry run.
  if (!dry_run && !written.applied.empty()) {
    report(kRefreshScheduled, [&] {
      return Json{{"operationId", written.operation_id}, {"appliedFieldCount", written.applied.size()}};
    });
    sources::pipeline::schedule_listing_provenance_refresh(
        app, state, id, true,
        {services::ListingChangeDomain::Listing, services::ListingChangeDomain::Resolution,
         services::ListingChangeDomain::Decisions});
  }
  // Released before the completion report, so sending diagnostics does not keep the next writer of
  // this listing waiting.
  guard.unlock();
  report(kCompleted, [&] {
    return Json{{"operationId", written.operation_id},
                {"appliedFieldCount", written.applied.size()},
                {"skippedNonEmptyCount", written.skipped_non_empty.size()},
                {"triggerSource", trigger_source}};
  });
  // Ended after the last report, because the reporter still uses the tracked write until then.
  tracked.end();
  return result;
}

}  // namespace kerbonix::auto_fill::plan
