#pragma once
// Reading stored diagnostic events back: equality and time filters, newest
// first, one page at a time. The statement is put together from fixed pieces
// and every value, filters and page alike, is bound as a parameter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "diagnostic_log/event_record.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr std::int64_t kDefaultEventQueryLimit = 500;
inline constexpr std::int64_t kMaxEventQueryLimit = 5000;

// 500 when absent; otherwise clamped to 1..5000 (0 and negatives give 1).
std::int64_t effective_event_query_limit(std::optional<std::int64_t> limit);
// 0 when absent or not positive; otherwise the offset itself.
std::int64_t effective_event_query_offset(std::optional<std::int64_t> offset);

struct DiagnosticEventQueryStatement {
  std::string sql;                 // anonymous "?" placeholders only
  std::vector<db::Value> params;   // in placeholder order
};

// The statement of `query`: a text filter takes part when present and not
// empty (blanks are a real filter), then the order, the limit and the offset.
DiagnosticEventQueryStatement build_diagnostic_log_event_query(const DiagnosticLogEventQuery& query);

// Runs the statement on one pooled connection and reads every row at once.
db::DbResult<std::vector<db::Row>> run_diagnostic_log_event_query(db::Pool& pool,
                                                                  const DiagnosticLogEventQuery& query);

// The matching entries, newest first; the first row that can't be read fails
// the whole call with its message.
Result<std::vector<DiagnosticLogEntry>> query_diagnostic_log_events(db::Pool& pool,
                                                                    const DiagnosticLogEventQuery& query);

// The reply text: "[" entries in their JSON form separated by "," "]".
std::string diagnostic_log_events_response_json(const std::vector<DiagnosticLogEntry>& entries);

}  // namespace kerbonix::diagnostic_log
