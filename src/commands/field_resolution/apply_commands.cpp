/*
 * Takes a listing's field changes from the command table to the database and reports the progress
 * to one TrackedDbWriteScope. The handler trims the actors and calls apply_field_values, where the
 * order matters: take the listing's write lock, verify changes that name a source family, run the
 * transaction with retries, schedule the provenance refresh, release the lock and finish the
 * tracked write. The DbWriteStep constants are the fixed part of the reports; counts, waits and
 * ids are added as details in a development environment only.
 */
#include "commands/field_resolution/apply_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auto_fill/plan/write_result.hpp"
#include "resolution/provenance/change_verification.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/field_write.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/environment.hpp"
#include "services/not_found.hpp"
#include "settings/db_write_diagnostics.hpp"
#include "settings/source_auto_use.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::commands {

namespace {

struct ApplyFieldValuesArgs {
  ListingId listing_id;
  std::vector<listings::ApplyFieldChange> changes;
  // When absent, apply_field_values works with a default-built ApplyFieldOptions.
  std::optional<listings::ApplyFieldOptions> options;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// The specialization has to stand in a namespace that encloses the template, so the commands
// namespace is closed and opened again around it. It also has to come before add_command first
// uses the field list.
template <>
inline constexpr auto kFields<commands::ApplyFieldValuesArgs> =
    fields("ApplyFieldValuesArgs", field("listingId", &commands::ApplyFieldValuesArgs::listing_id),
           field("changes", &commands::ApplyFieldValuesArgs::changes),
           field("options", &commands::ApplyFieldValuesArgs::options));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

using listings::ApplyFieldChange;
using listings::ApplyFieldOptions;
using listings::ApplyFieldValuesResult;
using settings::DbWriteStep;

using services::kListingNotFound;

// From here to kCompleted the steps stand in the order a successful write records them.
// expected_next names the phase to come: kApplyComplete expects settle, and kCommitStart is in the
// settle phase.
constexpr DbWriteStep kReceived{.event = "app-db-write-started",
                                .stage = "command-received",
                                .status = "active",
                                .phase = "input",
                                .decision = "requested",
                                .reason = "command_invoked",
                                .expected_next = "state"};
constexpr DbWriteStep kLockAcquired{.event = "app-db-write-phase",
                                    .stage = "listing-write-lock-acquired",
                                    .status = "active",
                                    .phase = "state",
                                    .decision = "accepted",
                                    .reason = "lock_acquired",
                                    .expected_next = "decision"};
// Recorded once, ahead of the retry loop. The steps from kBegun to kCommitStart are recorded again
// by each attempt that reaches them.
constexpr DbWriteStep kBeginStart{.event = "app-db-write-phase",
                                  .stage = "transaction-begin-start",
                                  .status = "active",
                                  .phase = "effect",
                                  .decision = "requested",
                                  .reason = "transaction_begin_requested",
                                  .expected_next = "effect"};
constexpr DbWriteStep kBegun{.event = "app-db-write-phase",
                             .stage = "transaction-begun",
                             .status = "active",
                             .phase = "effect",
                             .decision = "accepted",
                             .reason = "transaction_started",
                             .expected_next = "effect"};
constexpr DbWriteStep kApplyStart{.event = "app-db-write-phase",
                                  .stage = "transaction-apply-start",
                                  .status = "active",
                                  .phase = "effect",
                                  .decision = "requested",
                                  .reason = "field_values_apply_requested",
                                  .expected_next = "effect"};
constexpr DbWriteStep kApplyComplete{.event = "app-db-write-phase",
                                     .stage = "transaction-apply-complete",
                                     .status = "active",
                                     .phase = "effect",
                                     .decision = "accepted",
                                     .reason = "field_values_apply_complete",
                                     .expected_next = "settle"};
constexpr DbWriteStep kCommitStart{.event = "app-db-write-phase",
                                   .stage = "transaction-commit-start",
                                   .status = "active",
                                   .phase = "settle",
                                   .decision = "requested",
                                   .reason = "transaction_commit_requested",
                                   .expected_next = "settle"};
// Recorded after the transaction has succeeded, not between two attempts, and only when it took at
// least two.
constexpr DbWriteStep kRetried{.event = "app-db-write-phase",
                               .stage = "transaction-retried",
                               .status = "active",
                               .phase = "settle",
                               .decision = "accepted",
                               .reason = "transient_sqlite_write_retried",
                               .expected_next = "settle"};
constexpr DbWriteStep kCompleted{.event = "app-db-write-completed",
                                 .stage = "command-complete",
                                 .status = "success",
                                 .phase = "settle",
                                 .decision = "accepted",
                                 .reason = "command_completed",
                                 .expected_next = "render"};
// Used when the verification returns an error, so no transaction has been started yet. Like the
// other error steps it ends the tracked write and therefore expects nothing next.
constexpr DbWriteStep kAuthorityCheckFailed{.event = "app-db-write-error",
                                            .stage = "authority-check",
                                            .status = "failed",
                                            .phase = "error",
                                            .decision = "rejected",
                                            .reason = "authority_check_failed",
                                            .expected_next = std::nullopt};

// Where an attempt stopped: each has its own error step.
enum class AttemptStep { Begin, Apply, Commit };

// Builds the error step from the last stage an attempt reached. The initial values describe a
// failed begin, and the other two cases replace only the stage and the reason: Apply gives
// transaction-apply with field_values_apply_failed.
DbWriteStep failed_step(AttemptStep step) {
  DbWriteStep out{.event = "app-db-write-error",
                  .stage = "transaction-begin",
                  .status = "failed",
                  .phase = "error",
                  .decision = "rejected",
                  .reason = "transaction_begin_failed",
                  .expected_next = std::nullopt};
  if (step == AttemptStep::Apply) {
    out.stage = "transaction-apply";
    out.reason = "field_values_apply_failed";
  } else if (step == AttemptStep::Commit) {
    out.stage = "transaction-commit";
    out.reason = "transaction_commit_failed";
  }
  return out;
}

// Step details are only built where they are reported.
template <class Make>
Json details(Make make) {
  // Outside a development environment make is not called and the step gets a null Json. The
  // functions passed in must therefore only describe; a side effect in one would be missing
  // elsewhere.
  return services::is_dev_environment() ? make() : Json();
}

// An unset option shows as null, which keeps it apart from an explicit false or, in the text form,
// from an empty string.
Json optional_flag(const std::optional<bool>& flag) { return flag ? Json(*flag) : Json(nullptr); }
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Shared by the received report and the apply-start report; the latter adds the attempt number to
// the returned object.
Json option_details(const ApplyFieldOptions& options) {
  return Json{{"dryRun", optional_flag(options.dry_run)},
              {"onlyEmpty", optional_flag(options.only_empty)},
              {"operationId", optional_text(options.operation_id)}};
}

// Whole milliseconds since `start`; a clock that went back gives 0.
std::uint64_t whole_ms_since(SteadyTime start) {
  const auto elapsed = now_steady() - start;
  // Has to come before the cast to unsigned, which would turn a negative span into a huge number.
  // The duration cast below cuts off fractions, so 1999 microseconds give 1.
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// One change with a source family key is enough, and the caller then verifies the whole list, not
// just that change. An empty list gives false.
bool names_outside_source(const std::vector<ApplyFieldChange>& changes) {
  return std::ranges::any_of(changes,
                             [](const ApplyFieldChange& c) { return sources::pipeline::is_source_family_key(c.source); });
}

// Holds the changes that name an outside source against the listing's stored
// evidence. Runs under the listing's lock, outside the write transaction.
Result<Json> apply_field_values_command(services::CommandContext& ctx, ApplyFieldValuesArgs&& args) {
  // Who made a change decides whether an unconfirmed source value becomes the
  // user's own edit; the word is read trimmed, here, once.
  for (ApplyFieldChange& change : args.changes) change.actor = std::string(trim_unicode_whitespace(change.actor));
  AppState* state = TRY(ctx.state());
  // The changes are moved out, so args.changes must not be read after this call. The listing id is
  // passed by reference and stays valid because args lives until the handler returns.
  const ApplyFieldValuesResult result =
      TRY(apply_field_values(ctx.app(), *state, args.listing_id, std::move(args.changes), args.options));
  return auto_fill::plan::write_result_to_json(result);
}

}  // namespace

// Returns the result of the write, or an error: not found for an empty id, the verification's
// error, or the message of the failed transaction. Callers that do not come through the command
// have to trim each change's actor themselves, since that happens in the handler. A dry run takes
// the same path through lock, verification and transaction.
Result<ApplyFieldValuesResult> apply_field_values(platform::AppHandle& app, AppState& state,
                                                  const ListingId& listing_id, std::vector<ApplyFieldChange> changes,
                                                  const std::optional<ApplyFieldOptions>& options) {
  const ListingId& id = listing_id;
  // Checked before the tracked write is opened, so an empty id leaves no diagnostics.
  if (id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFound));

  // Covers everything below; each return after this point is preceded by one finish, with an error
  // step or with kCompleted. The number of changes is taken here, before the vector is moved into
  // the verification.
  settings::TrackedDbWriteScope write(app, state, "apply_field_values", "apply_field_values", id.str(), std::nullopt,
                                      std::string("multiple"), static_cast<std::uint64_t>(changes.size()));
  const ApplyFieldOptions effective = options.value_or(ApplyFieldOptions{});
  write.record(kReceived, details([&] { return option_details(effective); }));

  // Read before the lock is looked up, so the reported wait covers the lookup as well as the
  // blocking.
  const SteadyTime lock_requested = now_steady();
  // Declared before the guard and so destroyed after it, which keeps the handle to the mutex in
  // place while the guard holds it. On the early returns below the guard's destructor unlocks.
  const auto lock = db::listing_write_lock(*state.listing_write_locks, id);
  std::unique_lock guard(*lock);
  write.record(kLockAcquired,
               details([&] { return Json{{"listingWriteLockWaitMs", whole_ms_since(lock_requested)}}; }));

  if (names_outside_source(changes)) {
    auto verified = resolution::provenance::verify_listing_field_changes(*state.db, id.view(), std::move(changes));
    if (!verified) {
      write.finish(kAuthorityCheckFailed,
                   details([&] { return settings::label_sqlite_write_error(verified.error().message); }));
      return fail(verified.error());
    }
    // From here on the verified list replaces what the caller sent, and it is this list that the
    // transaction writes. The old vector was moved into the verification and holds nothing to rely
    // on.
    changes = std::move(*verified);
  }

  write.record(kBeginStart, details([] { return Json::object(); }));

  // The counter lives in the attempt: each call of the attempt is one more.
  std::uint64_t attempts = 0;
  // Lives outside the attempt, so that after the last failure it still tells how far that attempt
  // came.
  AttemptStep step = AttemptStep::Begin;
  // The function may be called several times, so it passes changes and effective on without moving
  // them: a second attempt needs the same input as the first.
  auto written = db::run_write_with_retry([&]() -> db::DbResult<ApplyFieldValuesResult> {
    ++attempts;
    // Set back for each attempt. If the first one stopped at Commit and the second cannot begin,
    // the error has to name the begin.
    step = AttemptStep::Begin;
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<ApplyFieldValuesResult> {
      write.record(kBegun, details([&] { return Json{{"transactionAttempt", attempts}}; }));
      write.record(kApplyStart, details([&] {
                     Json out = option_details(effective);
                     out["transactionAttempt"] = attempts;
                     return out;
                   }));
      step = AttemptStep::Apply;
      // An error leaves through TRY while step is still Apply, and so is reported as a failed
      // apply.
      ApplyFieldValuesResult result =
          TRY(listings::apply_field_changes_to_listing(conn, std::nullopt, id, changes, effective));
      write.record(kApplyComplete, details([&] {
                     return Json{{"operationId", result.operation_id},
                                 {"appliedFieldCount", result.applied.size()},
                                 {"skippedNonEmptyCount", result.skipped_non_empty.size()},
                                 {"transactionAttempt", attempts}};
                   }));
      write.record(kCommitStart, details([&] {
                     return Json{{"operationId", result.operation_id},
                                 {"appliedFieldCount", result.applied.size()},
                                 {"transactionAttempt", attempts}};
                   }));
      // The commit follows after this function has returned its result, so the step is set at the
      // last moment before that. An error that comes later is then reported as a failed commit.
      step = AttemptStep::Commit;
      return result;
    });
  });
  if (!written) {
    // Only the text of the database error goes into the report and the returned error, whereas a
    // verification error is returned whole.
    const std::string message = written.error().message;
    write.finish(failed_step(step), details([&] { return settings::label_sqlite_write_error(message); }));
    return fail(message);
  }
  const ApplyFieldValuesResult& result = *written;
  // Three attempts make two retries. The test for 0 keeps the unsigned subtraction from wrapping
  // round.
  const std::uint64_t retries = attempts > 0 ? attempts - 1 : 0;
  if (attempts >= 2) {
    write.record(kRetried, details([&] {
                   return Json{{"transactionAttemptCount", attempts}, {"transientRetryCount", retries}};
                 }));
  }

  // A dry run, or a write that applied nothing, schedules no refresh; an unset dry_run counts as
  // false. If three changes are all skipped because their fields are filled, applied is empty and
  // nothing is scheduled.
  if (!effective.dry_run.value_or(false) && !result.applied.empty()) {
    sources::pipeline::schedule_listing_provenance_refresh(
        app, state, id, false,
        {services::ListingChangeDomain::Listing, services::ListingChangeDomain::Resolution,
         services::ListingChangeDomain::Decisions});
  }
  // Unlocked by hand once the refresh is scheduled, so that other writers of the listing do not
  // wait for the completion report.
  guard.unlock();
  write.finish(kCompleted, details([&] {
                 return Json{{"operationId", result.operation_id},
                             {"appliedFieldCount", result.applied.size()},
                             {"skippedNonEmptyCount", result.skipped_non_empty.size()},
                             {"transactionAttemptCount", attempts},
                             {"transientRetryCount", retries}};
               }));
  // result refers into written, so the move has to come last, after the report has read its
  // counts.
  return std::move(*written);
}

void register_apply_commands(services::CommandTable& table) {
  services::add_command<ApplyFieldValuesArgs>(table, "apply_field_values", apply_field_values_command);
}

}  // namespace kerbonix::commands
