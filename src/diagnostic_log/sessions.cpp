#include "diagnostic_log/sessions.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/event_record.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::diagnostic_log {

namespace sessions_detail {

// The main database's file, beside the diagnostics one in the data directory.
constexpr std::string_view kAppDatabaseFile = "kerbonix.db";

constexpr std::string_view kStartSql =
    "INSERT INTO diagnostic_log_sessions (id, started_at, stopped_at, app_version, route, categories_json, "
    "options_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE "
    "SET started_at = excluded.started_at, stopped_at = excluded.stopped_at, app_version = excluded.app_version, "
    "route = excluded.route, categories_json = excluded.categories_json, options_json = excluded.options_json, "
    "updated_at = excluded.updated_at";

constexpr std::string_view kStopSql =
    "UPDATE diagnostic_log_sessions SET stopped_at = ?2, updated_at = ?2 WHERE id = ?1";

constexpr std::string_view kSummarySql =
    "SELECT s.id, s.started_at, s.stopped_at, s.app_version, s.route, s.categories_json, s.options_json, "
    "s.created_at, s.updated_at, COUNT(e.seq) AS event_count FROM diagnostic_log_sessions s LEFT JOIN "
    "diagnostic_log_events e ON e.session_id = s.id WHERE s.id = ?1 GROUP BY s.id";

constexpr std::string_view kListSql =
    "SELECT s.id, s.started_at, s.stopped_at, s.app_version, s.route, s.categories_json, s.options_json, "
    "s.created_at, s.updated_at, COUNT(e.seq) AS event_count FROM diagnostic_log_sessions s LEFT JOIN "
    "diagnostic_log_events e ON e.session_id = s.id GROUP BY s.id ORDER BY s.started_at DESC LIMIT ?1 OFFSET ?2";

std::string categories_text(const std::vector<std::string>& categories) {
  Json array = Json::array();
  for (const std::string& category : categories) array.push_back(category);
  return records::json_text(array);
}

// Stored JSON text back into a value; text that is not JSON reads as null.
Json stored_json(const std::string& text) {
  auto parsed = records::parse_json_text(text);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

std::optional<std::string> lenient_text(const db::Row& row, std::string_view column) {
  auto value = row.nullable_text(column);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8_text(path.native()); }

}  // namespace sessions_detail

Result<DiagnosticLogSessionSummary> start_diagnostic_log_session(db::Pool& pool,
                                                                 const DiagnosticLogSessionStartInput& input) {
  const std::string categories = sessions_detail::categories_text(input.categories);
  const std::string options = records::json_text(records::normalized_json(input.options));
  const std::string now = now_rfc3339();
  TRY(db::pool_execute(pool, sessions_detail::kStartSql, input.session_id, input.started_at, nullptr, input.app_version,
                       input.route, categories, options, now, now));
  return read_diagnostic_log_session_summary(pool, input.session_id);
}

Result<DiagnosticLogSessionSummary> stop_diagnostic_log_session(db::Pool& pool, std::string_view session_id,
                                                                const std::optional<std::string>& stopped_at) {
  const std::string stop_time = stopped_at ? *stopped_at : now_rfc3339();
  TRY(db::pool_execute(pool, sessions_detail::kStopSql, session_id, stop_time));
  return read_diagnostic_log_session_summary(pool, session_id);
}

Result<DiagnosticLogSessionSummary> read_diagnostic_log_session_summary(db::Pool& pool, std::string_view session_id) {
  const auto row = TRY(db::pool_query_one(pool, sessions_detail::kSummarySql, session_id));
  if (!row) return fail(std::string(db::kNoRowsMessage));
  return decode_diagnostic_log_session_row(*row);
}

Result<std::vector<DiagnosticLogSessionSummary>> list_diagnostic_log_session_summaries(
    db::Pool& pool, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  const std::int64_t page = limit ? std::clamp<std::int64_t>(*limit, 1, kMaxSessionPage) : kDefaultSessionPage;
  const std::int64_t skip = offset && *offset > 0 ? *offset : 0;
  const auto rows = TRY(db::pool_query(pool, sessions_detail::kListSql, page, skip));
  std::vector<DiagnosticLogSessionSummary> sessions;
  sessions.reserve(rows.size());
  for (const db::Row& row : rows) sessions.push_back(TRY(decode_diagnostic_log_session_row(row)));
  return sessions;
}

Result<DiagnosticLogSessionSummary> decode_diagnostic_log_session_row(const db::Row& row) {
  DiagnosticLogSessionSummary summary;
  const std::string categories = TRY(row.text("categories_json"));
  const std::string options = TRY(row.text("options_json"));
  summary.id = TRY(row.text("id"));
  summary.started_at = TRY(row.text("started_at"));
  summary.stopped_at = sessions_detail::lenient_text(row, "stopped_at");
  summary.app_version = TRY(row.text("app_version"));
  summary.route = sessions_detail::lenient_text(row, "route");
  const int count = row.index_of("event_count");
  if (count >= 0) {
    if (const auto* number = std::get_if<std::int64_t>(&row.at(static_cast<std::size_t>(count)))) {
      summary.event_count = *number;
    }
  }
  summary.created_at = TRY(row.text("created_at"));
  summary.updated_at = TRY(row.text("updated_at"));
  summary.categories = sessions_detail::stored_json(categories);
  summary.options = sessions_detail::stored_json(options);
  return summary;
}

Result<DiagnosticLogStorageStatus> read_diagnostic_log_storage_status(db::Pool& pool,
                                                                      const std::filesystem::path& data_dir) {
  const std::filesystem::path diagnostics_path = data_dir / kDiagnosticsDatabaseFile;
  const std::filesystem::path app_path = data_dir / sessions_detail::kAppDatabaseFile;
  DiagnosticLogStorageStatus status;
  const auto sessions = TRY(db::pool_query_one(pool, "SELECT COUNT(*) FROM diagnostic_log_sessions"));
  status.session_count = sessions ? sessions->get_int(0) : 0;
  const auto events = TRY(db::pool_query_one(pool, "SELECT COUNT(*) FROM diagnostic_log_events"));
  status.event_count = events ? events->get_int(0) : 0;
  auto latest = TRY(list_diagnostic_log_session_summaries(pool, 1, std::nullopt));
  if (!latest.empty()) status.latest_session = std::move(latest.front());
  status.diagnostics_db_exists = sessions_detail::path_exists(diagnostics_path);
  status.app_db_exists = sessions_detail::path_exists(app_path);
  status.diagnostics_db_path = sessions_detail::path_text(diagnostics_path);
  status.app_db_path = sessions_detail::path_text(app_path);
  return status;
}

}  // namespace kerbonix::diagnostic_log
