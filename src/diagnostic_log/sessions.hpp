#pragma once
// Recording sessions of the diagnostic log: starting and stopping one, a
// session with its event count, a page of sessions, and where the log lives
// and how much it holds. The front end chooses the session ids and the start
// and stop times; they are stored as sent and never parsed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Pool;
class Row;
}  // namespace kerbonix::db

namespace kerbonix::diagnostic_log {

struct DiagnosticLogSessionStartInput;

// One session row with the number of its events.
struct DiagnosticLogSessionSummary {
  std::string id;
  std::string started_at;
  std::optional<std::string> stopped_at;  // none while recording
  std::string app_version;
  std::optional<std::string> route;
  Json categories;  // the stored text as JSON; null when it is not JSON
  Json options;     // likewise
  std::int64_t event_count = 0;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const DiagnosticLogSessionSummary&, const DiagnosticLogSessionSummary&) = default;
};

struct DiagnosticLogStorageStatus {
  std::string diagnostics_db_path;
  bool diagnostics_db_exists = false;
  std::optional<std::string> app_db_path;
  bool app_db_exists = false;
  std::int64_t session_count = 0;
  std::int64_t event_count = 0;
  std::optional<DiagnosticLogSessionSummary> latest_session;  // the greatest started_at
};

// Page sizes of the session list.
inline constexpr std::int64_t kDefaultSessionPage = 50;
inline constexpr std::int64_t kMaxSessionPage = 500;

// Creates the session, or restarts a known one (recording again, every
// column from this start but its id and created_at; its events stay), and
// answers it as read afterwards.
Result<DiagnosticLogSessionSummary> start_diagnostic_log_session(db::Pool& pool,
                                                                 const DiagnosticLogSessionStartInput& input);

// Stops the session at `stopped_at` (taken as sent, the empty text included),
// or now when none is given; a stopped session takes the new stop time. An id
// without a session fails with the no-rows message.
Result<DiagnosticLogSessionSummary> stop_diagnostic_log_session(db::Pool& pool, std::string_view session_id,
                                                                const std::optional<std::string>& stopped_at);

Result<DiagnosticLogSessionSummary> read_diagnostic_log_session_summary(db::Pool& pool, std::string_view session_id);

// One page, greatest started_at text first: `limit` sessions (50 when absent,
// clamped into 1 to 500) after `offset` (0 when absent or not positive).
Result<std::vector<DiagnosticLogSessionSummary>> list_diagnostic_log_session_summaries(
    db::Pool& pool, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);

// A row of the summary and list statements. Its required texts must be text;
// an unreadable stopped_at, route or event count, and stored JSON that does not
// parse, are read as none, none, 0 and null.
Result<DiagnosticLogSessionSummary> decode_diagnostic_log_session_row(const db::Row& row);

// The two database paths in `data_dir` and whether they exist, the two counts
// and the latest session. Nothing is opened but the pool's connections.
Result<DiagnosticLogStorageStatus> read_diagnostic_log_storage_status(db::Pool& pool,
                                                                      const std::filesystem::path& data_dir);

}  // namespace kerbonix::diagnostic_log

namespace kerbonix::records {

template <>
inline constexpr auto kFields<diagnostic_log::DiagnosticLogSessionSummary> =
    fields("DiagnosticLogSessionSummary", field("id", &diagnostic_log::DiagnosticLogSessionSummary::id),
           field("startedAt", &diagnostic_log::DiagnosticLogSessionSummary::started_at),
           field("stoppedAt", &diagnostic_log::DiagnosticLogSessionSummary::stopped_at),
           field("appVersion", &diagnostic_log::DiagnosticLogSessionSummary::app_version),
           field("route", &diagnostic_log::DiagnosticLogSessionSummary::route),
           field("categories", &diagnostic_log::DiagnosticLogSessionSummary::categories),
           field("options", &diagnostic_log::DiagnosticLogSessionSummary::options),
           field("eventCount", &diagnostic_log::DiagnosticLogSessionSummary::event_count),
           field("createdAt", &diagnostic_log::DiagnosticLogSessionSummary::created_at),
           field("updatedAt", &diagnostic_log::DiagnosticLogSessionSummary::updated_at));

template <>
inline constexpr auto kFields<diagnostic_log::DiagnosticLogStorageStatus> =
    fields("DiagnosticLogStorageStatus",
           field("diagnosticsDbPath", &diagnostic_log::DiagnosticLogStorageStatus::diagnostics_db_path),
           field("diagnosticsDbExists", &diagnostic_log::DiagnosticLogStorageStatus::diagnostics_db_exists),
           field("appDbPath", &diagnostic_log::DiagnosticLogStorageStatus::app_db_path),
           field("appDbExists", &diagnostic_log::DiagnosticLogStorageStatus::app_db_exists),
           field("sessionCount", &diagnostic_log::DiagnosticLogStorageStatus::session_count),
           field("eventCount", &diagnostic_log::DiagnosticLogStorageStatus::event_count),
           field("latestSession", &diagnostic_log::DiagnosticLogStorageStatus::latest_session));

}  // namespace kerbonix::records
