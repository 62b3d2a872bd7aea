/*
 * Opens the SQLite database behind the diagnostic log and keeps its schema as a list of SQL
 * statements. Opening goes in a fixed order: the pool, then the whole schema, then the flow step
 * backfill, which comes last so that its tables exist. The starting-fresh variant wraps that path:
 * when the error marks the file itself as damaged, it renames the file and its companions aside
 * and runs the same path once more. The meta functions and the table probe work on a pool that the
 * caller passes in.
 */
#include "diagnostic_log/db.hpp"

#include <array>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "diagnostic_log/flow_steps.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// Order matters: a table comes before the indexes on it, and sessions before events before the
// tables that refer to events. Every statement carries IF NOT EXISTS or IF EXISTS, so the list can
// run at each opening. For the same reason an edited CREATE TABLE text has no effect on a database
// that already has the table; a new column there needs a statement of its own. The DROP lines
// remove indexes that an existing file may still carry. Keep the array size equal to the number of
// statements, since a larger size would leave empty entries to be run.
constexpr std::array<std::string_view, 34> kSchemaStatements{
    "CREATE TABLE IF NOT EXISTS diagnostic_log_sessions (id TEXT PRIMARY KEY, started_at TEXT NOT NULL, "
    "stopped_at TEXT, app_version TEXT NOT NULL, route TEXT, categories_json TEXT NOT NULL, options_json TEXT NOT "
    "NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS diagnostic_log_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL, ts TEXT NOT "
    "NULL, schema_version INTEGER NOT NULL, trace_id TEXT NOT NULL, parent_trace_id TEXT, workflow TEXT NOT NULL, "
    "listing_id TEXT, run_id TEXT, source_kind TEXT, field_path TEXT, route TEXT, app_version TEXT NOT NULL, scope "
    "TEXT NOT NULL, event TEXT NOT NULL, category TEXT NOT NULL, payload_json TEXT NOT NULL, created_at TEXT NOT "
    "NULL, PRIMARY KEY (session_id, seq), FOREIGN KEY (session_id) REFERENCES diagnostic_log_sessions(id) ON DELETE "
    "CASCADE)",
    "CREATE TABLE IF NOT EXISTS diagnostic_log_event_attributes (session_id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "attribute_path TEXT NOT NULL, attribute_name TEXT NOT NULL, value_type TEXT NOT NULL, value_number REAL, "
    "value_text TEXT, value_bool INTEGER, value_unit TEXT, listing_id TEXT, source_kind TEXT, run_id TEXT, "
    "field_path TEXT, ts TEXT NOT NULL, event TEXT NOT NULL, category TEXT NOT NULL, created_at TEXT NOT NULL, "
    "PRIMARY KEY (session_id, seq, attribute_path), CHECK (value_type IN ('number', 'text', 'bool')), FOREIGN KEY "
    "(session_id, seq) REFERENCES diagnostic_log_events(session_id, seq) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS diagnostic_log_flow_steps (session_id TEXT NOT NULL, seq INTEGER NOT NULL, flow_id "
    "TEXT NOT NULL, parent_flow_id TEXT, workflow TEXT NOT NULL, feature_key TEXT, phase TEXT NOT NULL, entity_kind "
    "TEXT, entity_id TEXT, entity_index INTEGER, decision TEXT, reason TEXT, expected_next TEXT, invariant_name "
    "TEXT, invariant_status TEXT, listing_id TEXT, source_kind TEXT, run_id TEXT, field_path TEXT, ts TEXT NOT "
    "NULL, event TEXT NOT NULL, category TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY (session_id, seq), "
    "FOREIGN KEY (session_id, seq) REFERENCES diagnostic_log_events(session_id, seq) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS diagnostic_log_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT "
    "NULL)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_sessions_started ON diagnostic_log_sessions(started_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_session_ts ON diagnostic_log_events(session_id, ts DESC, "
    "seq DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_listing_ts ON diagnostic_log_events(listing_id, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_source_ts ON diagnostic_log_events(source_kind, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_event_ts ON diagnostic_log_events(event, category, ts "
    "DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_trace ON diagnostic_log_events(trace_id)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_run ON diagnostic_log_events(run_id)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_events_field ON diagnostic_log_events(field_path, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_event_attributes_session_ts ON "
    "diagnostic_log_event_attributes(session_id, ts DESC, seq DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_event_attributes_name_number ON "
    "diagnostic_log_event_attributes(attribute_name, value_number, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_event_attributes_name_bool ON "
    "diagnostic_log_event_attributes(attribute_name, value_bool, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_event_attributes_name_text ON "
    "diagnostic_log_event_attributes(attribute_name, value_text, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_session_ts ON diagnostic_log_flow_steps(session_id, ts "
    "DESC, seq DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_flow ON diagnostic_log_flow_steps(flow_id, ts ASC, seq "
    "ASC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_workflow_feature_phase ON "
    "diagnostic_log_flow_steps(workflow, feature_key, phase, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_reason ON diagnostic_log_flow_steps(reason, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_decision ON diagnostic_log_flow_steps(decision, ts "
    "DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_invariant_status ON "
    "diagnostic_log_flow_steps(invariant_status, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_entity ON diagnostic_log_flow_steps(entity_kind, "
    "entity_id, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_listing ON diagnostic_log_flow_steps(listing_id, ts "
    "DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_source ON diagnostic_log_flow_steps(source_kind, ts "
    "DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_run ON diagnostic_log_flow_steps(run_id, ts DESC)",
    "CREATE INDEX IF NOT EXISTS idx_diagnostic_log_flow_steps_field ON diagnostic_log_flow_steps(field_path, ts DESC)",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_listing_number",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_listing_bool",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_source_number",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_source_bool",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_run_name",
    "DROP INDEX IF EXISTS idx_diagnostic_log_event_attributes_field_name",
};

// "20260517T093012Z": the suffix of a database set aside.
std::string utc_stamp() {
  std::string iso = format_timestamp_millis_z(now_utc());  // 2026-05-17T09:30:12.345Z
  std::string out;
  // The first 19 characters run up to the seconds, so ".345Z" is cut off. Without dashes and
  // colons "2026-05-17T09:30:12" becomes "20260517T093012", which also suits file systems that
  // forbid colons in names. The Z is put back on return.
  for (char c : iso.substr(0, 19)) {
    if (c != '-' && c != ':') out += c;
  }
  return out + "Z";
}

// Renames the database file and its -wal and -shm companions aside, keeping
// them together so the set can still be opened. Returns the new main path.
Result<std::filesystem::path> move_database_aside(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::string base = file.string() + ".broken-" + utc_stamp();
  std::string target = base;
  std::error_code ec;
  // The stamp only resolves seconds, so a second set moved within the same second needs another
  // name: the base, then base-2, base-3 and so on. A leftover -wal counts as taken too, because
  // SQLite would pair it with a main file of that name. If exists itself fails it returns false,
  // which ends the search.
  for (int n = 2; fs::exists(target, ec) || fs::exists(target + "-wal", ec); ++n) target = fmt::format("{}-{}", base, n);
  // The companions go first and the main file last, so a failed companion rename returns with the
  // main file still under its own name. SQLite finds a companion by adding "-wal" or "-shm" to the
  // full main name, hence the suffix goes after the whole target, counter included.
  for (std::string_view companion : {"-wal", "-shm"}) {
    fs::path from = file.string() + std::string(companion);
    if (fs::exists(from, ec)) {
      // A successful rename clears ec, so the check below sees the result of this call and not of
      // an earlier one.
      fs::rename(from, target + std::string(companion), ec);
      if (ec) return fail(ec.message());
    }
  }
  // A missing main file is not an error; the target path is returned even when there was nothing
  // to rename.
  if (fs::exists(file, ec)) {
    fs::rename(file, target, ec);
    if (ec) return fail(ec.message());
  }
  return fs::path(target);
}

}  // namespace

db::DbResult<void> ensure_diagnostic_schema(db::Pool& pool) {
  // The statements do not share a transaction. A failure stops the loop and leaves the earlier
  // ones applied, and the next run passes over those and goes on.
  for (std::string_view sql : kSchemaStatements) TRY(db::pool_execute(pool, sql));
  return {};
}

db::DbResult<std::optional<std::string>> read_diagnostic_meta(db::Pool& pool, std::string_view key) {
  auto row = TRY(db::pool_query_one(pool, "SELECT value FROM diagnostic_log_meta WHERE key = ?1", key));
  // A missing key is a success without a value, which keeps it apart from a failed query.
  if (!row) return std::optional<std::string>{};
  return row->opt_text("value");
}

db::DbResult<void> write_diagnostic_meta(db::Pool& pool, std::string_view key, std::string_view value) {
  // Inserting and updating are one statement, so there is no gap between looking for the key and
  // writing it. On a conflict, excluded stands for the row that could not be inserted, so both the
  // value and the time are replaced. The time is SQLite's own clock in UTC with milliseconds.
  TRY(db::pool_execute(pool,
                       "INSERT INTO diagnostic_log_meta (key, value, updated_at) VALUES (?1, ?2, "
                       "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(key) DO UPDATE SET value = "
                       "excluded.value, updated_at = excluded.updated_at",
                       key, value));
  return {};
}

db::DbResult<bool> diagnostic_table_exists(db::Pool& pool, std::string_view table) {
  // Only the presence of a row counts, so a constant is selected. The name is compared byte for
  // byte, although SQLite itself ignores case in table names: pass it as spelled in the CREATE
  // TABLE statement.
  return TRY(db::pool_query_one(
                 pool, "SELECT 1 AS present FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1", table))
      .has_value();
}

db::DbResult<db::PoolPtr> open_diagnostics_database(const std::filesystem::path& data_dir) {
  db::PoolOptions pool_options;
  pool_options.max_connections = kDiagnosticsPoolConnections;
  db::PoolPtr pool = TRY(db::Pool::open(data_dir / kDiagnosticsDatabaseFile, db::OpenOptions{}, pool_options));
  // The pool is returned only after this step and the backfill succeed; a failure in either
  // returns its error instead of a partly prepared database.
  TRY(ensure_diagnostic_schema(*pool));
  TRY(backfill_flow_steps(*pool));
  return pool;
}

Result<db::PoolPtr> open_diagnostics_database_or_start_fresh(const std::filesystem::path& data_dir) {
  auto pool = open_diagnostics_database(data_dir);
  if (pool) return *pool;
  // Only damage is mended by starting afresh. A read-only file, a full disk or
  // another process holding the file would fail the fresh one just the same,
  // and setting the old one aside would lose its sessions for nothing.
  if (!pool.error().is_damaged_file()) return fail(pool.error());

  const std::filesystem::path file = data_dir / kDiagnosticsDatabaseFile;
  auto aside = move_database_aside(file);
  // When the file can't be moved, the caller gets the reason the database did not open, not the
  // reason the rename failed.
  if (!aside) return fail(pool.error());
  log_warn("The diagnostics database could not be opened ({}); it was moved to {} and a new one started.",
           pool.error().message, aside->string());
  // There is just this one further attempt. Whatever it fails with goes to the caller, even damage
  // again, so files are not set aside in a loop.
  return TRY(open_diagnostics_database(data_dir));
}

}  // namespace kerbonix::diagnostic_log
