/*
 * Copies sessions and events from one SQLite pool into another and drops the source tables once
 * the copy is committed. The source rows are read whole into memory, decoded by column name and
 * written with upserts in one transaction on the target, so a repeated move updates rows instead
 * of clashing with them. Sessions go first because an event is checked against the sessions
 * already in the target. Attributes and flow steps are not read from the source but derived again
 * from the payloads. The move ends by deleting the old migration's ledger row, also when the
 * target refused the copy.
 */
#include "diagnostic_log/legacy_move.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "db/migrations.hpp"
#include "db/pool_statements.hpp"
#include "diagnostic_log/attributes.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/flow_steps.hpp"
#include "diagnostic_log/payload.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// Columns are read by name and strictly by type: a text column must hold text,
// an integer column an integer.
struct Reader {
  // Held by reference, so a Reader must not outlive the row it was built from.
  const db::Row& row;
  // Sticky: one bad column sets it to false and no later read sets it back. Callers therefore read
  // all their columns first and test it once, before any value is used.
  bool ok = true;

  const db::Value* at(std::string_view column) const {
    int i = row.index_of(column);
    return i < 0 ? nullptr : &row.at(static_cast<std::size_t>(i));
  }
  // A missing column, a NULL and a value of another type all clear `ok`, and the empty string
  // returned then is only a filler. A stored empty string is text and passes.
  std::string text(std::string_view column) {
    const db::Value* v = at(column);
    if (auto s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    ok = false;
    return {};
  }
  // A missing column and a NULL both read as absent and leave `ok` alone; a value of another type
  // still spoils the row.
  std::optional<std::string> optional_text(std::string_view column) {
    const db::Value* v = at(column);
    if (!v || std::holds_alternative<db::Null>(*v)) return std::nullopt;
    if (auto s = std::get_if<std::string>(v)) return *s;
    ok = false;
    return std::nullopt;
  }
  // Nothing is converted: the text '12' in an integer column clears `ok` and gives 0.
  std::int64_t integer(std::string_view column) {
    const db::Value* v = at(column);
    if (auto n = v ? std::get_if<std::int64_t>(v) : nullptr) return *n;
    ok = false;
    return 0;
  }
};

// Every column is named, so a legacy table of another shape fails the read
// rather than yielding rows that all read as bad and are passed over.
constexpr std::string_view kLegacySessionsSelect =
    "SELECT id, started_at, stopped_at, app_version, route, categories_json, options_json, created_at, updated_at "
    "FROM diagnostic_log_sessions ORDER BY started_at ASC";

constexpr std::string_view kLegacyEventsSelect =
    "SELECT session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, listing_id, run_id, "
    "source_kind, field_path, route, app_version, scope, event, category, payload_json, created_at FROM "
    "diagnostic_log_events ORDER BY session_id ASC, seq ASC";

// On a conflict created_at is left out of the update, so a session already in the target keeps the
// creation time it has there.
constexpr std::string_view kSessionUpsert =
    "INSERT INTO diagnostic_log_sessions (id, started_at, stopped_at, app_version, route, categories_json, "
    "options_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET "
    "started_at = excluded.started_at, stopped_at = excluded.stopped_at, app_version = excluded.app_version, route "
    "= excluded.route, categories_json = excluded.categories_json, options_json = excluded.options_json, updated_at "
    "= excluded.updated_at";

// The key is the pair of session and sequence number. Unlike the session upsert, this one also
// overwrites created_at.
constexpr std::string_view kEventUpsert =
    "INSERT INTO diagnostic_log_events (session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, "
    "listing_id, run_id, source_kind, field_path, route, app_version, scope, event, category, payload_json, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) ON "
    "CONFLICT(session_id, seq) DO UPDATE SET ts = excluded.ts, schema_version = excluded.schema_version, trace_id = "
    "excluded.trace_id, parent_trace_id = excluded.parent_trace_id, workflow = excluded.workflow, listing_id = "
    "excluded.listing_id, run_id = excluded.run_id, source_kind = excluded.source_kind, field_path = "
    "excluded.field_path, route = excluded.route, app_version = excluded.app_version, scope = excluded.scope, event "
    "= excluded.event, category = excluded.category, payload_json = excluded.payload_json, created_at = "
    "excluded.created_at";

struct Skipped {
  std::size_t sessions = 0;
  std::size_t events = 0;
};

// Bad rows are counted and left behind, while a failing statement ends the copy at once through
// TRY. The caller owns the transaction, so nothing is committed here.
db::DbResult<void> copy_sessions(db::Connection& tx, const std::vector<db::Row>& rows, Skipped& skipped) {
  for (const db::Row& row : rows) {
    Reader r{row};
    auto id = r.text("id");
    auto started_at = r.text("started_at");
    auto stopped_at = r.optional_text("stopped_at");
    auto app_version = r.text("app_version");
    auto route = r.optional_text("route");
    auto categories_json = r.text("categories_json");
    auto options_json = r.text("options_json");
    auto created_at = r.text("created_at");
    auto updated_at = r.text("updated_at");
    if (!r.ok) {
      ++skipped.sessions;
      continue;
    }
    TRY(tx.execute(kSessionUpsert, id, started_at, stopped_at, app_version, route, categories_json, options_json,
                   created_at, updated_at));
  }
  return {};
}

// Needs copy_sessions to have run on the same connection: the session check below must see the
// sessions that this transaction has written but not yet committed.
db::DbResult<void> copy_events(db::Connection& tx, const std::vector<db::Row>& rows, Skipped& skipped) {
  for (const db::Row& row : rows) {
    Reader r{row};
    // Carries only the columns that the derived rows are built with. The remaining ones stay in
    // locals and go straight into the upsert.
    DiagnosticEventRow e;
    e.session_id = r.text("session_id");
    e.seq = r.integer("seq");
    e.ts = r.text("ts");
    auto schema_version = r.integer("schema_version");
    auto trace_id = r.text("trace_id");
    auto parent_trace_id = r.optional_text("parent_trace_id");
    e.workflow = r.text("workflow");
    e.listing_id = r.optional_text("listing_id");
    e.run_id = r.optional_text("run_id");
    e.source_kind = r.optional_text("source_kind");
    e.field_path = r.optional_text("field_path");
    auto route = r.optional_text("route");
    auto app_version = r.text("app_version");
    auto scope = r.text("scope");
    e.event = r.text("event");
    e.category = r.text("category");
    auto payload_json = r.text("payload_json");
    e.created_at = r.text("created_at");
    if (!r.ok) {
      ++skipped.events;
      continue;
    }
    // An event can only live under its session; one whose session is nowhere
    // is passed over rather than failing the whole move.
    if (!TRY(tx.query_one("SELECT 1 AS present FROM diagnostic_log_sessions WHERE id = ?1", e.session_id))) {
      // Events of a session that copy_sessions passed over end up here too, unless the target
      // already held that session.
      ++skipped.events;
      continue;
    }
    TRY(tx.execute(kEventUpsert, e.session_id, e.seq, e.ts, schema_version, trace_id, parent_trace_id, e.workflow,
                   e.listing_id, e.run_id, e.source_kind, e.field_path, route, app_version, scope, e.event, e.category,
                   payload_json, e.created_at));
    // A payload that is not JSON is copied as it is and yields no derived rows.
    nlohmann::json payload = parse_diagnostic_payload(payload_json).value_or(nlohmann::json());
    // With the null payload used for unreadable text, both replace calls below still run, so the
    // event takes the same path as any other.
    auto attributes = extract_event_attributes(payload);
    TRY(replace_attributes_of_event(tx, e, attributes));
    TRY(replace_flow_step(tx, e, payload));
  }
  return {};
}

// One transaction covers both tables, and commit is reached only when both copies succeeded, so
// sessions are never committed without the events that were to follow them.
db::DbResult<void> copy_into_diagnostics(db::Pool& diagnostics, const std::vector<db::Row>& sessions,
                                         const std::vector<db::Row>& events, Skipped& skipped) {
  db::Transaction tx = TRY(db::Transaction::begin(diagnostics));
  TRY(copy_sessions(tx.connection(), sessions, skipped));
  TRY(copy_events(tx.connection(), events, skipped));
  return tx.commit();
}

}  // namespace

Result<void> forget_legacy_diagnostics_migration(db::Pool& main_pool) {
  // The DELETE would fail on a database without the ledger table, so that case counts as already
  // done.
  if (!TRY(diagnostic_table_exists(main_pool, db::kMigrationLedgerTable))) return {};
  // Version and description must both match; another migration recorded under number 45 keeps its
  // row.
  TRY(db::pool_execute(main_pool, "DELETE FROM " + db::quote_identifier(db::kMigrationLedgerTable) +
                                      " WHERE version = 45 AND description = 'add diagnostic logs'"));
  return {};
}

Result<void> move_legacy_diagnostic_log(db::Pool& main_pool, db::Pool& diagnostics_pool) {
  // The two tables are looked for separately because a database may hold just one of them; the
  // missing one is then treated as having no rows.
  const bool has_sessions = TRY(diagnostic_table_exists(main_pool, "diagnostic_log_sessions"));
  const bool has_events = TRY(diagnostic_table_exists(main_pool, "diagnostic_log_events"));
  if (!has_sessions && !has_events) return forget_legacy_diagnostics_migration(main_pool);

  // Whole tables in memory before the first write.
  std::vector<db::Row> sessions;
  if (has_sessions) sessions = TRY(db::pool_query(main_pool, kLegacySessionsSelect));
  std::vector<db::Row> events;
  if (has_events) events = TRY(db::pool_query(main_pool, kLegacyEventsSelect));

  Skipped skipped;
  // Only this failure is swallowed. Errors from the main pool, before and after it, leave the
  // function through TRY.
  if (auto copied = copy_into_diagnostics(diagnostics_pool, sessions, events, skipped); !copied) {
    // The diagnostics database refused the copy: keep the legacy tables where
    // they are for a later start and go on.
    log_warn("The diagnostic log of an earlier version could not be moved: {}", copied.error().message);
    return forget_legacy_diagnostics_migration(main_pool);
  }
  if (skipped.sessions > 0 || skipped.events > 0) {
    log_warn(
        "Moving the diagnostic log of an earlier version passed over {} sessions and {} events that could not be "
        "copied.",
        skipped.sessions, skipped.events);
  }

  // Dropped only after the commit, with the derived tables first and the sessions last. If a drop
  // fails midway, a remaining sessions table is found by the check at the top on the next call,
  // and the upserts make copying again harmless.
  for (std::string_view table :
       {"diagnostic_log_flow_steps", "diagnostic_log_event_attributes", "diagnostic_log_events", "diagnostic_log_sessions"}) {
    TRY(db::pool_execute(main_pool, "DROP TABLE IF EXISTS " + std::string(table)));
  }
  return forget_legacy_diagnostics_migration(main_pool);
}

}  // namespace kerbonix::diagnostic_log
