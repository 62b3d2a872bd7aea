/*
 * Stores one resolved Auto Fill plan per listing and decides whether a stored plan can be used
 * again. Saving recomputes the input signatures inside the write transaction and refuses when they
 * differ from the ones the caller expected. Checking computes the current signatures, compares
 * them with the stored row for the timings, then loads the plan and turns the outcome into a
 * reusable snapshot or nothing. The signatures from a check can later be passed to the save as
 * `expected`.
 */
#include "resolution/inputs/plan_snapshots.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "core/clock.hpp"
#include "db/column_reader.hpp"
#include "db/row_columns.hpp"
#include "db/write_retry.hpp"

namespace kerbonix::resolution::inputs {

namespace {

// The generation counts changes of content, not saves: saving A gives 1, A again still 1, B gives
// 2 and A once more 3. An identical save also keeps the old updated_at. The CASE tests see the old
// row, because SQLite evaluates the right-hand sides before assigning. The signature includes the
// clocks, so a moved clock alone raises the generation.
constexpr std::string_view kUpsertSql =
    "INSERT INTO listing_auto_fill_plan_snapshots (\n"
    "  listing_id,\n"
    "  snapshot_version,\n"
    "  inputs_signature,\n"
    "  resolved_fields_json,\n"
    "  resolution_generation,\n"
    "  updated_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, 1, ?5)\n"
    "ON CONFLICT(listing_id) DO UPDATE SET\n"
    "  snapshot_version = excluded.snapshot_version,\n"
    "  inputs_signature = excluded.inputs_signature,\n"
    "  resolved_fields_json = excluded.resolved_fields_json,\n"
    "  resolution_generation = CASE\n"
    "    WHEN listing_auto_fill_plan_snapshots.snapshot_version != excluded.snapshot_version\n"
    "      OR listing_auto_fill_plan_snapshots.inputs_signature != excluded.inputs_signature\n"
    "      OR listing_auto_fill_plan_snapshots.resolved_fields_json != excluded.resolved_fields_json\n"
    "    THEN listing_auto_fill_plan_snapshots.resolution_generation + 1\n"
    "    ELSE listing_auto_fill_plan_snapshots.resolution_generation\n"
    "  END,\n"
    "  updated_at = CASE\n"
    "    WHEN listing_auto_fill_plan_snapshots.snapshot_version != excluded.snapshot_version\n"
    "      OR listing_auto_fill_plan_snapshots.inputs_signature != excluded.inputs_signature\n"
    "      OR listing_auto_fill_plan_snapshots.resolved_fields_json != excluded.resolved_fields_json\n"
    "    THEN excluded.updated_at\n"
    "    ELSE listing_auto_fill_plan_snapshots.updated_at\n"
    "  END\n"
    "RETURNING resolution_generation";

constexpr std::string_view kLoadSql =
    "SELECT snapshot_version, inputs_signature, resolved_fields_json,\n"
    "       resolution_generation\n"
    "FROM listing_auto_fill_plan_snapshots\n"
    "WHERE listing_id = ?1";

constexpr std::string_view kCheckSql =
    "SELECT snapshot_version, inputs_signature, updated_at\n"
    "FROM listing_auto_fill_plan_snapshots\n"
    "WHERE listing_id = ?1";

// Wraps plain text as a DbError, the error type the write callback has to return.
db::DbError message_error(std::string message) { return db::DbError{0, std::move(message)}; }

}  // namespace

// Returns the generation the row has after the save, whether or not it was raised. When the inputs
// no longer match `expected`, nothing is written and the call fails.
Result<std::int64_t> save_auto_fill_plan_snapshot(SignatureHashMemo& memo, db::Pool& pool,
                                                  std::string_view listing_id,
                                                  const ResolutionInputSignatures& expected,
                                                  const std::vector<auto_fill::model::AutoFillPlanSnapshotField>& fields) {
  // Both texts are built before the write, so a retry reuses them, while the signatures and the
  // timestamp are taken anew on each attempt.
  const std::string fields_json = auto_fill::model::write_plan_snapshot_fields(fields);
  const std::string fingerprint = plan_snapshot_signature_text(expected);
  auto saved = db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<std::int64_t> {
      // Computed on the transaction's own connection while it holds the write
      // lock: nothing can move the inputs between this check and the commit.
      auto current = load_resolution_input_signatures_on_connection(memo, conn, listing_id);
      if (!current) return std::unexpected(db::db_error(std::move(current.error())));
      if (*current != expected) {
        return std::unexpected(message_error("Auto Fill resolution inputs changed before snapshot save for listing " +
                                             std::string(listing_id) + "."));
      }
      auto row = TRY(conn.query_one(kUpsertSql, listing_id, kPlanSnapshotVersion, fingerprint, fields_json,
                                    now_rfc3339()));
      if (!row) return std::unexpected(message_error(std::string(db::kNoRowsMessage)));
      const db::Value stored = TRY(db::RowColumns(*row).value("resolution_generation"));
      std::int64_t generation = 0;
      if (auto read = db::detail::read_column(stored, "resolution_generation", generation); !read) {
        return std::unexpected(message_error(std::move(read.error().message)));
      }
      return generation;
    });
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return *saved;
}

// Outcomes are tested in order: missing row, other version, unparseable fields, then the signature
// grade. A row whose fields don't parse is therefore unreadable even if it is stale as well.
// Failing to read a column is an error, not an outcome.
Result<AutoFillPlanSnapshotLoad> load_auto_fill_plan_snapshot(db::Pool& pool, std::string_view listing_id,
                                                              const ResolutionInputSignatures& current) {
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one(kLoadSql, listing_id));
  if (!row) return AutoFillPlanSnapshotLoad{PlanSnapshotMissing{}};
  const db::RowColumns col(*row);
  const std::string version = TRY(col.text("snapshot_version"));
  const std::string signature = TRY(col.text("inputs_signature"));
  const std::string fields_json = TRY(col.text("resolved_fields_json"));
  std::int64_t generation = 0;
  TRY_VOID(db::detail::read_column(TRY(col.value("resolution_generation")), "resolution_generation", generation));
  // Tested before parsing, so fields written under another version aren't read as if they had the
  // present form.
  if (version != kPlanSnapshotVersion) return AutoFillPlanSnapshotLoad{PlanSnapshotUnreadable{}};
  auto fields = auto_fill::model::read_plan_snapshot_fields(fields_json);
  if (!fields) return AutoFillPlanSnapshotLoad{PlanSnapshotUnreadable{}};
  switch (classify_plan_snapshot_signature(signature, current)) {
    case PlanSnapshotSignatureGrade::inputs_changed:
      // Only the generation is passed on; the parsed fields are dropped.
      return AutoFillPlanSnapshotLoad{PlanSnapshotStale{generation}};
    case PlanSnapshotSignatureGrade::clocks_moved:
      // The evidence still matches, so the plan counts as fresh; the true flag records that only
      // the clocks moved.
      return AutoFillPlanSnapshotLoad{PlanSnapshotFresh{std::move(*fields), generation, true}};
    case PlanSnapshotSignatureGrade::fresh:
      break;
  }
  return AutoFillPlanSnapshotLoad{PlanSnapshotFresh{std::move(*fields), generation, false}};
}

// Takes the load by value so that the fields can be moved out of it. A stale, missing or
// unreadable snapshot gives nullopt, with the reason left in snapshot_read.
std::optional<ReusablePlanSnapshot> record_plan_snapshot_read(AutoFillPlanSnapshotLoad load,
                                                              auto_fill::model::AutoFillPlanTimings& timings) {
  if (auto* fresh = std::get_if<PlanSnapshotFresh>(&load)) {
    timings.snapshot_read = fresh->settings_only ? "fresh_settings_only" : "fresh";
    // Set only on a hit and not cleared on a miss, so it has to be false beforehand to be
    // meaningful.
    timings.snapshot_hit = true;
    return ReusablePlanSnapshot{std::move(fresh->fields), fresh->resolution_generation};
  }
  if (std::holds_alternative<PlanSnapshotStale>(load)) {
    timings.snapshot_read = "stale_skipped";
  } else if (std::holds_alternative<PlanSnapshotMissing>(load)) {
    timings.snapshot_read = "missing_row";
  } else {
    timings.snapshot_read = "unparseable";
  }
  return std::nullopt;
}

Result<AutoFillPlanSnapshotCheck> load_auto_fill_plan_snapshot_state(SignatureHashMemo& memo, db::Pool& pool,
                                                                     std::string_view listing_id,
                                                                     auto_fill::model::AutoFillPlanTimings& timings) {
  const auto started = now_steady();
  AutoFillPlanSnapshotCheck check;
  check.signatures = TRY(load_resolution_input_signatures(memo, pool, listing_id));
  check.evidence_signature = check.signatures.evidence_signature;

  std::optional<db::Row> row;
  {
    // The inner scope ends this borrow before load_auto_fill_plan_snapshot takes a connection of
    // its own, so the function doesn't hold two at once.
    auto conn = TRY(pool.acquire());
    row = TRY(conn->query_one(kCheckSql, listing_id));
  }
  timings.snapshot_expected_evidence_hash = check.signatures.evidence_signature;
  timings.snapshot_expected_settings_hash = check.signatures.settings_clock;
  if (!row) {
    // Clears what an earlier check may have left in the same timings.
    timings.snapshot_stored_evidence_hash.reset();
    timings.snapshot_stored_settings_hash.reset();
    timings.snapshot_row_updated_at.reset();
    timings.snapshot_mismatch_component = "missing_row";
  } else {
    const std::string version = TRY(row->text("snapshot_version"));
    const std::string stored = TRY(row->text("inputs_signature"));
    const std::size_t hash = stored.find('#');
    timings.snapshot_stored_evidence_hash = stored.substr(0, hash);
    // The guard matters because npos + 1 wraps to 0, which would copy the whole text as the clock.
    // The line above needs none: substr(0, npos) is the whole text.
    timings.snapshot_stored_settings_hash = hash == std::string::npos ? std::string() : stored.substr(hash + 1);
    timings.snapshot_row_updated_at = TRY(row->text("updated_at"));
    if (version != kPlanSnapshotVersion) {
      timings.snapshot_mismatch_component = "version";
    } else {
      switch (classify_plan_snapshot_signature(stored, check.signatures)) {
        case PlanSnapshotSignatureGrade::fresh:
          timings.snapshot_mismatch_component = "none";
          break;
        case PlanSnapshotSignatureGrade::clocks_moved:
          // The clock half also carries source timestamps, so "settings" can mean that only a
          // source row's time moved.
          timings.snapshot_mismatch_component = "settings";
          break;
        case PlanSnapshotSignatureGrade::inputs_changed:
          timings.snapshot_mismatch_component = "evidence";
          break;
      }
    }
  }

  // Reuse rests on this second read of the row; the comparison above only fills the timings.
  AutoFillPlanSnapshotLoad load = TRY(load_auto_fill_plan_snapshot(pool, listing_id, check.signatures));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_steady() - started).count();
  const std::uint64_t spent = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Adds to the time of earlier checks and stops at the maximum instead of wrapping. With kMax - 5
  // stored and 10 spent, kMax - 5 exceeds kMax - 10, so the sum becomes kMax.
  timings.snapshot_check = timings.snapshot_check > kMax - spent ? kMax : timings.snapshot_check + spent;
  check.reusable = record_plan_snapshot_read(std::move(load), timings);
  return check;
}

}  // namespace kerbonix::resolution::inputs
