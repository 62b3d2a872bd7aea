#pragma once
// Tracked database writes. Every tracked write registers in the write tracker
// of AppState while it runs; in development and test installations each of its
// steps is also reported to the page as "app-db-write:diagnostic", with a
// summary of every other write in flight, so that lock contention between
// concurrent writes can be seen. Elsewhere nothing is emitted. Values being
// written are never reported.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "db/write_tracker.hpp"
#include "records/fields.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::settings {

inline constexpr std::string_view kDbWriteDiagnosticEvent = "app-db-write:diagnostic";

// One write's report: its fields, where it stands and how long it has run.
struct TrackedDbWriteReport {
  std::uint64_t sequence = 0;
  std::string write_id;
  std::string command;
  std::string operation;
  std::optional<std::string> listing_id;
  std::optional<std::string> setting_key;
  std::optional<std::string> field_path;
  std::optional<std::uint64_t> change_count;
  std::string stage;
  std::string status;
  std::string started_at;
  std::string updated_at;
  std::uint64_t duration_ms = 0;
};

struct ActiveDbWritesSummary {
  std::size_t active_write_count = 0;
  std::size_t other_active_write_count = 0;
  std::string active_write_ids;       // ascending sequence, joined with ","
  std::string active_write_commands;  // same order, joined with ","
  std::vector<TrackedDbWriteReport> active_writes;
};

// Who a diagnostic is about, for the page's flow view.
struct DbWriteFlowContext {
  std::string flow_id;
  std::string entity_id;
  std::string workflow;
  std::string feature_key;
  std::string entity_kind;
};

// One step of a tracked write; written with designated initialisers, as
//   {.event = "app-db-write-phase", .stage = "setting-upsert-start", ...}.
struct DbWriteStep {
  std::string_view event;
  std::string_view stage;
  std::string_view status;
  std::string_view phase;
  std::string_view decision;
  std::string_view reason;
  std::optional<std::string_view> expected_next;
};

db::ActiveDbWrite begin_tracked_db_write(db::DbWriteTracker& tracker, std::string_view command,
                                         std::string_view operation, std::optional<std::string> listing_id,
                                         std::optional<std::string> setting_key, std::optional<std::string> field_path,
                                         std::optional<std::uint64_t> change_count);
// Removes the write; nothing when it is not registered.
void end_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence);
// New stage and status, updated now; nothing when the write is not registered.
void update_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence, std::string_view stage,
                             std::string_view status);
ActiveDbWritesSummary summarize_active_db_writes(db::DbWriteTracker& tracker, std::uint64_t reporting_sequence);

Json tracked_db_write_to_json(const TrackedDbWriteReport& report);
Json active_db_writes_to_json(const ActiveDbWritesSummary& summary);

// A step in the persistence flow of the write.
void record_db_write_step(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                          const DbWriteStep& step, const Json& attributes);
// A step with a flow context of the caller's. Never fails.
void emit_db_write_diagnostic(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                              const DbWriteStep& step, const DbWriteFlowContext& context, const Json& attributes);

// The classification of a failed write's error text: {error, dbErrorKind,
// sqliteErrorCode, sqliteErrorLabel, dbWriteLockError}.
Json label_sqlite_write_error(std::string_view error);

// One tracked write for the life of a scope: begun on construction and ended on
// every way out (success, failure, early return, exception), unless it was ended
// before. Steps are recorded through it.
class TrackedDbWriteScope {
 public:
  TrackedDbWriteScope(platform::AppHandle& app, AppState& state, std::string_view command,
                      std::string_view operation, std::optional<std::string> listing_id,
                      std::optional<std::string> setting_key, std::optional<std::string> field_path,
                      std::optional<std::uint64_t> change_count);
  ~TrackedDbWriteScope();
  TrackedDbWriteScope(const TrackedDbWriteScope&) = delete;
  TrackedDbWriteScope& operator=(const TrackedDbWriteScope&) = delete;

  const db::ActiveDbWrite& write() const { return write_; }
  // A step of the write (record_db_write_step), with or without attributes.
  void record(const DbWriteStep& step) const;
  void record(const DbWriteStep& step, const Json& attributes) const;
  // The last step, whose status says how the write went, then the end.
  void finish(const DbWriteStep& step);
  void finish(const DbWriteStep& step, const Json& attributes);
  // Ends the write now; later calls and the destructor do nothing.
  void end();

 private:
  platform::AppHandle& app_;
  AppState& state_;
  // Held so the end reaches the tracker whatever happens to the state.
  std::shared_ptr<db::DbWriteTracker> tracker_;
  db::ActiveDbWrite write_;
  bool ended_ = false;
};

}  // namespace kerbonix::settings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<settings::TrackedDbWriteReport> =
    fields("TrackedDbWriteReport", field("dbWriteSequence", &settings::TrackedDbWriteReport::sequence),
           field("dbWriteId", &settings::TrackedDbWriteReport::write_id),
           field("dbCommand", &settings::TrackedDbWriteReport::command),
           field("dbOperation", &settings::TrackedDbWriteReport::operation),
           field("listingId", &settings::TrackedDbWriteReport::listing_id),
           field("settingKey", &settings::TrackedDbWriteReport::setting_key),
           field("fieldPath", &settings::TrackedDbWriteReport::field_path),
           field("changeCount", &settings::TrackedDbWriteReport::change_count),
           field("dbStage", &settings::TrackedDbWriteReport::stage),
           field("dbWriteStatus", &settings::TrackedDbWriteReport::status),
           field("startedAt", &settings::TrackedDbWriteReport::started_at),
           field("updatedAt", &settings::TrackedDbWriteReport::updated_at),
           field("dbWriteDurationMs", &settings::TrackedDbWriteReport::duration_ms));

template <>
inline constexpr auto kFields<settings::ActiveDbWritesSummary> =
    fields("ActiveDbWritesSummary", field("activeWriteCount", &settings::ActiveDbWritesSummary::active_write_count),
           field("otherActiveWriteCount", &settings::ActiveDbWritesSummary::other_active_write_count),
           field("activeWriteIds", &settings::ActiveDbWritesSummary::active_write_ids),
           field("activeWriteCommands", &settings::ActiveDbWritesSummary::active_write_commands),
           field("activeWrites", &settings::ActiveDbWritesSummary::active_writes));
}  // namespace kerbonix::records
