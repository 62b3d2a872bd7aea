/*
 * Checks a batch of events in memory, then writes it in one retried transaction: the session
 * check, one multi-row upsert of the event rows, then their attribute rows and flow steps. The
 * payload texts form a second list parallel to the events, matched by index. One `created_at` is
 * read per attempt and handed to the three writers. A failed step returns its error out of the
 * transaction body, so the steps after it do not run.
 */
#include "diagnostic_log/append.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/write_retry.hpp"
#include "diagnostic_log/attributes.hpp"
#include "diagnostic_log/event_row.hpp"
#include "diagnostic_log/flow_steps.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// Parameters per event row. It sizes the placeholder text and spaces the rows when binding, so it
// has to change together with the binds and the insert column list.
constexpr int kBatchEventColumnCount = 18;

// Every column but the key pair is overwritten, `created_at` included, so an event sent again
// takes the time of the later write. SQLite applies the rows one by one, so if two events in a
// batch share a `seq`, the later one wins.
constexpr std::string_view kBatchEventOnConflict =
    " ON CONFLICT(session_id, seq) DO UPDATE SET ts = excluded.ts, schema_version = excluded.schema_version, "
    "trace_id = excluded.trace_id, parent_trace_id = excluded.parent_trace_id, workflow = excluded.workflow, "
    "listing_id = excluded.listing_id, run_id = excluded.run_id, source_kind = excluded.source_kind, field_path = "
    "excluded.field_path, route = excluded.route, app_version = excluded.app_version, scope = excluded.scope, event = "
    "excluded.event, category = excluded.category, payload_json = excluded.payload_json, created_at = "
    "excluded.created_at";

// Carries over what attribute rows copy from their event, plus `workflow`; trace ids, route, scope
// and payload are not set here.
DiagnosticEventRow batch_event_row(std::string_view session_id, const DiagnosticLogEntry& e, std::string_view created_at) {
  DiagnosticEventRow row;
  row.session_id = std::string(session_id);
  row.seq = e.seq;
  row.ts = e.ts;
  row.workflow = e.workflow;
  row.event = e.event;
  row.category = e.category;
  row.listing_id = e.listing_id;
  row.source_kind = e.source_kind;
  row.run_id = e.run_id;
  row.field_path = e.field_path;
  row.created_at = std::string(created_at);
  return row;
}

// Binds one event row of 18 parameters from `first` on, in the column order
// of kDiagnosticLogEntryInsertColumns.
db::DbResult<void> bind_batch_event_row(db::Statement& stmt, int first, std::string_view session_id,
                                  const DiagnosticLogEntry& e, const std::string& payload_json,
                                  std::string_view created_at) {
  int i = first;
  TRY(stmt.bind(i++, session_id));
  TRY(stmt.bind(i++, e.seq));
  TRY(stmt.bind(i++, e.ts));
  TRY(stmt.bind(i++, e.schema_version));
  TRY(stmt.bind(i++, e.trace_id));
  TRY(stmt.bind(i++, e.parent_trace_id));
  TRY(stmt.bind(i++, e.workflow));
  TRY(stmt.bind(i++, e.listing_id));
  TRY(stmt.bind(i++, e.run_id));
  TRY(stmt.bind(i++, e.source_kind));
  TRY(stmt.bind(i++, e.field_path));
  TRY(stmt.bind(i++, e.route));
  TRY(stmt.bind(i++, e.app_version));
  TRY(stmt.bind(i++, e.scope));
  TRY(stmt.bind(i++, e.event));
  TRY(stmt.bind(i++, e.category));
  TRY(stmt.bind(i++, payload_json));
  TRY(stmt.bind(i++, created_at));
  return {};
}

// One upsert of every event of the batch, in batch order.
db::DbResult<void> upsert_batch_events(db::Connection& conn, std::string_view session_id,
                                 std::span<const DiagnosticLogEntry> events,
                                 const std::vector<std::string>& payload_texts, std::string_view created_at) {
  // Needs at least one event, since an empty VALUES list is not valid SQL; the caller has already
  // returned for an empty batch.
  std::string sql = fmt::format("INSERT INTO diagnostic_log_events ({}) VALUES ", kDiagnosticLogEntryInsertColumns);
  // Plain "?" placeholders, numbered in order of appearance: SQLite looks up
  // numbered ones ("?N") one by one, quadratic at thousands of parameters.
  std::string row_text = "(?";
  // The text already holds the first placeholder, so this adds the other 17.
  for (int col = 1; col < kBatchEventColumnCount; ++col) row_text += ", ?";
  row_text += ")";
  for (std::size_t row = 0; row < events.size(); ++row) {
    if (row) sql += ", ";
    sql += row_text;
  }
  sql += kBatchEventOnConflict;
  db::Statement stmt = TRY(conn.prepare(sql));
  for (std::size_t row = 0; row < events.size(); ++row) {
    // SQLite counts parameters from 1: row 0 takes 1 to 18, row 2 takes 37 to 54.
    TRY(bind_batch_event_row(stmt, static_cast<int>(row) * kBatchEventColumnCount + 1, session_id, events[row],
                       payload_texts[row], created_at));
  }
  TRY(stmt.step());
  return {};
}

// A missing row gives `not_found`, a non-null `stopped_at` gives `conflict`. It runs inside the
// immediate transaction, which holds the write lock, so no other connection can stop the session
// between this check and the inserts.
db::DbResult<void> check_session_running(db::Connection& conn, std::string_view session_id) {
  std::optional<db::Row> row = TRY(conn.query_one("SELECT stopped_at FROM diagnostic_log_sessions WHERE id = ?1", session_id));
  if (!row) return std::unexpected(db::layer_error(std::string(kDiagnosticSessionNotStarted), ErrorKind::not_found));
  const std::optional<std::string> stopped_at = TRY(row->nullable_text("stopped_at"));
  if (stopped_at) return std::unexpected(db::layer_error(std::string(kDiagnosticSessionStopped), ErrorKind::conflict));
  return {};
}

}  // namespace

db::DbResult<void> replace_batch_attributes(db::Connection& conn, std::string_view session_id,
                                            std::span<const DiagnosticLogEntry> events, std::string_view created_at) {
  std::vector<DiagnosticEventRow> rows;
  std::vector<std::vector<DiagnosticEventAttribute>> attributes;
  rows.reserve(events.size());
  attributes.reserve(events.size());
  for (const DiagnosticLogEntry& e : events) {
    rows.push_back(batch_event_row(session_id, e, created_at));
    attributes.push_back(extract_event_attributes(nlohmann::json(e.payload)));
  }
  // Items hold pointers into `rows` and `attributes`, so they are built only once both vectors
  // have stopped growing.
  std::vector<EventAttributesItem> items;
  items.reserve(events.size());
  for (std::size_t i = 0; i < rows.size(); ++i) items.push_back({&rows[i], &attributes[i]});
  return replace_event_attributes(conn, session_id, items);
}

Result<std::int64_t> store_diagnostic_event_batch(db::Pool& pool, std::string_view session_id,
                                                  std::span<const DiagnosticLogEntry> events) {
  if (events.empty()) return 0;
  if (events.size() > kMaxDiagnosticEventBatch) return fail(ErrorKind::invalid_input, std::string(kDiagnosticBatchTooLarge));
  for (const DiagnosticLogEntry& e : events) {
    if (e.session_id != session_id)
      return fail(ErrorKind::invalid_input, std::string(kDiagnosticBatchSessionMismatch));
  }
  // Serialized once, before the transaction, so the write lock is not held meanwhile and a retry
  // reuses the texts.
  std::vector<std::string> payload_texts;
  payload_texts.reserve(events.size());
  for (const DiagnosticLogEntry& e : events) payload_texts.push_back(diagnostic_payload_text(e.payload));

  TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      TRY(check_session_running(conn, session_id));
      // Read anew on each attempt, so a batch that had to be retried carries the time of the
      // attempt that succeeded.
      const std::string created_at = now_rfc3339();
      TRY(upsert_batch_events(conn, session_id, events, payload_texts, created_at));
      TRY(replace_batch_attributes(conn, session_id, events, created_at));
      TRY(replace_flow_steps(conn, session_id, events, created_at));
      return {};
    });
  }));
  // Counts the events passed in, not the rows left behind: two events with the same `seq` count as
  // 2.
  return static_cast<std::int64_t>(events.size());
}

}  // namespace kerbonix::diagnostic_log
