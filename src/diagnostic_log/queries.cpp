/*
 * Turns a filter object into one SELECT with bound values, runs it and hands the rows on for
 * decoding and serialising. The filter table drives both the SQL text and the parameter list,
 * which keeps placeholders and values in step. Limit and offset are normalised while the statement
 * is built, so a caller may pass them raw.
 */
#include "diagnostic_log/queries.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kerbonix::diagnostic_log {
namespace {

// The condition that is always true lets each filter piece start with AND, whichever filter comes
// first.
constexpr std::string_view kSelectEvents =
    "SELECT session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, listing_id, run_id, "
    "source_kind, field_path, route, app_version, scope, event, category, payload_json FROM diagnostic_log_events "
    "WHERE 1 = 1";

// Pairs a field of the query with its SQL piece. The piece is a constant ending just before the
// placeholder, so no caller text enters the statement.
struct TextFilter {
  std::optional<std::string> DiagnosticLogEventQuery::*member;
  std::string_view piece;
};

// The order in which the filters' pieces are appended and their values bound.
constexpr std::array<TextFilter, 10> kTextFilters{{
    {&DiagnosticLogEventQuery::session_id, " AND session_id = "},
    {&DiagnosticLogEventQuery::listing_id, " AND listing_id = "},
    {&DiagnosticLogEventQuery::source_kind, " AND source_kind = "},
    {&DiagnosticLogEventQuery::event, " AND event = "},
    {&DiagnosticLogEventQuery::category, " AND category = "},
    {&DiagnosticLogEventQuery::trace_id, " AND trace_id = "},
    {&DiagnosticLogEventQuery::run_id, " AND run_id = "},
    {&DiagnosticLogEventQuery::field_path, " AND field_path = "},
    {&DiagnosticLogEventQuery::from_ts, " AND ts >= "},
    {&DiagnosticLogEventQuery::to_ts, " AND ts <= "},
}};

}  // namespace

std::int64_t effective_event_query_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultEventQueryLimit;
  return std::clamp<std::int64_t>(*limit, 1, kMaxEventQueryLimit);
}

std::int64_t effective_event_query_offset(std::optional<std::int64_t> offset) {
  if (!offset || *offset <= 0) return 0;
  return *offset;
}

// With session_id "s1" and nothing else set, the SQL gains " AND session_id = ?" before the
// ordering, and the parameters are "s1", 500 and 0.
DiagnosticEventQueryStatement build_diagnostic_log_event_query(const DiagnosticLogEventQuery& query) {
  DiagnosticEventQueryStatement out;
  out.sql = kSelectEvents;
  for (const TextFilter& filter : kTextFilters) {
    const std::optional<std::string>& value = query.*filter.member;
    if (!value || value->empty()) continue;
    // Text and value are appended in the same pass; adding one without the other would shift the
    // values bound after it.
    out.sql += filter.piece;
    out.sql += '?';
    out.params.emplace_back(*value);
  }
  // Events with the same ts are ordered by the higher seq first.
  out.sql += " ORDER BY ts DESC, seq DESC LIMIT ? OFFSET ?";
  out.params.emplace_back(effective_event_query_limit(query.limit));
  out.params.emplace_back(effective_event_query_offset(query.offset));
  return out;
}

db::DbResult<std::vector<db::Row>> run_diagnostic_log_event_query(db::Pool& pool,
                                                                  const DiagnosticLogEventQuery& query) {
  const DiagnosticEventQueryStatement statement = build_diagnostic_log_event_query(query);
  db::PooledConnection conn = TRY(pool.acquire());
  db::Statement stmt = TRY(conn->prepare(statement.sql));
  // SQLite numbers its parameters from 1, hence the shift from the vector's index.
  for (std::size_t i = 0; i < statement.params.size(); ++i) TRY(stmt.bind(static_cast<int>(i + 1), statement.params[i]));
  std::vector<db::Row> rows;
  while (TRY(stmt.step())) rows.push_back(stmt.row());
  return rows;
}

// The rows are already copied out and the connection's scope has ended before decoding starts, so
// decoding doesn't occupy a pooled connection.
Result<std::vector<DiagnosticLogEntry>> query_diagnostic_log_events(db::Pool& pool,
                                                                    const DiagnosticLogEventQuery& query) {
  std::vector<db::Row> rows = TRY(run_diagnostic_log_event_query(pool, query));
  return decode_diagnostic_log_entry_rows_lenient(rows);
}

std::string diagnostic_log_events_response_json(const std::vector<DiagnosticLogEntry>& entries) {
  std::string out;
  serialize_diagnostic_log_entry_list(entries, out);
  return out;
}

}  // namespace kerbonix::diagnostic_log
