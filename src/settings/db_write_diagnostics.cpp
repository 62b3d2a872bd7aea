/*
 * Keeps the shared tracker of running database writes up to date and turns each step of a write
 * into a JSON event for the page. TrackedDbWriteScope registers a write on construction, sends its
 * steps through record_db_write_step to emit_db_write_diagnostic, and removes the write when it
 * ends. Each reported step first updates the tracker entry, then takes a snapshot of the active
 * writes and merges it with the step's own members. The code here touches the tracker's map only
 * under its mutex, which is released before the page is notified.
 */
#include "settings/db_write_diagnostics.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "services/app_state.hpp"
#include "services/environment.hpp"
#include "services/events.hpp"
#include "core/clock.hpp"
#include "platform/app_handle.hpp"
#include "records/encode.hpp"

namespace kerbonix::settings {

namespace {

// The step's own members of a diagnostic payload.
struct DbWriteStepMembers {
  std::string event;
  std::string workflow;
  std::string flow_id;
  std::string feature_key;
  std::string phase;
  std::string decision;
  std::string reason;
  // Like the four optional members at the end, left out of the payload when empty.
  std::optional<std::string> expected_next;
  std::string entity_kind;
  std::string entity_id;
  std::uint64_t sequence = 0;
  std::string write_id;
  std::string command;
  std::string operation;
  std::string stage;
  std::string status;
  std::string started_at;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> listing_id;
  std::optional<std::string> setting_key;
  std::optional<std::string> field_path;
  std::optional<std::uint64_t> change_count;
};

struct SqliteWriteErrorLabel {
  std::string error;
  std::string db_error_kind;
  std::optional<std::string> sqlite_error_code;
  std::optional<std::string> sqlite_error_label;
  // True exactly when db_error_kind is database_locked.
  bool db_write_lock_error = false;
};

}  // namespace
}  // namespace kerbonix::settings

namespace kerbonix::records {
// Must stand before the first records::encode call on this type, which is why the settings
// namespace is closed and reopened around it. None of these names occurs at the top level of the
// summary, so merging the two loses nothing. The start time is dbWriteStartedAt here but startedAt
// in the entries of activeWrites.
template <>
inline constexpr auto kFields<settings::DbWriteStepMembers> =
    fields("DbWriteStepMembers", field("event", &settings::DbWriteStepMembers::event),
           field("workflow", &settings::DbWriteStepMembers::workflow),
           field("flowId", &settings::DbWriteStepMembers::flow_id),
           field("featureKey", &settings::DbWriteStepMembers::feature_key),
           field("phase", &settings::DbWriteStepMembers::phase),
           field("decision", &settings::DbWriteStepMembers::decision),
           field("reason", &settings::DbWriteStepMembers::reason),
           field("expectedNext", &settings::DbWriteStepMembers::expected_next, omit_if_none),
           field("entityKind", &settings::DbWriteStepMembers::entity_kind),
           field("entityId", &settings::DbWriteStepMembers::entity_id),
           field("dbWriteSequence", &settings::DbWriteStepMembers::sequence),
           field("dbWriteId", &settings::DbWriteStepMembers::write_id),
           field("dbCommand", &settings::DbWriteStepMembers::command),
           field("dbOperation", &settings::DbWriteStepMembers::operation),
           field("dbStage", &settings::DbWriteStepMembers::stage),
           field("dbWriteStatus", &settings::DbWriteStepMembers::status),
           field("dbWriteStartedAt", &settings::DbWriteStepMembers::started_at),
           field("dbWriteDurationMs", &settings::DbWriteStepMembers::duration_ms),
           field("listingId", &settings::DbWriteStepMembers::listing_id, omit_if_none),
           field("settingKey", &settings::DbWriteStepMembers::setting_key, omit_if_none),
           field("fieldPath", &settings::DbWriteStepMembers::field_path, omit_if_none),
           field("changeCount", &settings::DbWriteStepMembers::change_count, omit_if_none));

template <>
inline constexpr auto kFields<settings::SqliteWriteErrorLabel> =
    fields("SqliteWriteErrorLabel", field("error", &settings::SqliteWriteErrorLabel::error),
           field("dbErrorKind", &settings::SqliteWriteErrorLabel::db_error_kind),
           field("sqliteErrorCode", &settings::SqliteWriteErrorLabel::sqlite_error_code),
           field("sqliteErrorLabel", &settings::SqliteWriteErrorLabel::sqlite_error_label),
           field("dbWriteLockError", &settings::SqliteWriteErrorLabel::db_write_lock_error));
}  // namespace kerbonix::records

namespace kerbonix::settings {

// Registers one copy of the write under its sequence and returns another. Only the tracker's copy
// carries stage and status. The caller must pass the sequence to end_tracked_db_write later, or
// the entry keeps counting as active.
db::ActiveDbWrite begin_tracked_db_write(db::DbWriteTracker& tracker, std::string_view command,
                                         std::string_view operation, std::optional<std::string> listing_id,
                                         std::optional<std::string> setting_key, std::optional<std::string> field_path,
                                         std::optional<std::uint64_t> change_count) {
  const std::uint64_t sequence = tracker.next_sequence();
  // Sequence 7 gives the id app-db-write-7. started_at is wall-clock time for display, while
  // durations come from the steady start_instant, so a change of the system clock does not distort
  // them.
  db::ActiveDbWrite write{.change_count = change_count,
                          .write_id = "app-db-write-" + std::to_string(sequence),
                          .command = std::string(command),
                          .operation = std::string(operation),
                          .started_at = format_timestamp_rfc3339(now_utc()),
                          .listing_id = std::move(listing_id),
                          .setting_key = std::move(setting_key),
                          .field_path = std::move(field_path),
                          .start_instant = now_steady(),
                          .sequence = sequence};
  db::TrackedDbWrite entry{.write = write, .stage = "started", .status = "active", .updated_at = write.started_at};
  std::lock_guard guard(tracker.mutex);
  tracker.active.insert_or_assign(write.sequence, std::move(entry));
  return write;
}

void end_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence) {
  std::lock_guard guard(tracker.mutex);
  tracker.active.erase(sequence);
}

// emit_db_write_diagnostic gets here only past its environment check, so where nothing is emitted
// its steps leave an entry at "started" and "active".
void update_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence, std::string_view stage,
                             std::string_view status) {
  const std::string now = format_timestamp_rfc3339(now_utc());
  std::lock_guard guard(tracker.mutex);
  auto it = tracker.active.find(sequence);
  // A step recorded after the end must not insert the entry again, since nothing would remove it.
  if (it == tracker.active.end()) return;
  it->second.stage = std::string(stage);
  it->second.status = std::string(status);
  it->second.updated_at = now;
}

// Copies everything under one lock, so the counts, the joined strings and the list describe the
// same moment. With writes 3 and 5 active and 5 reporting, the count is 2, the other count 1 and
// the ids "app-db-write-3,app-db-write-5". If the reporting write has already ended, every entry
// counts as other.
ActiveDbWritesSummary summarize_active_db_writes(db::DbWriteTracker& tracker, std::uint64_t reporting_sequence) {
  ActiveDbWritesSummary summary;
  std::lock_guard guard(tracker.mutex);
  // The map is ordered by sequence: the reports come out ascending.
  summary.active_writes.reserve(tracker.active.size());
  for (const auto& [sequence, entry] : tracker.active) {
    const db::ActiveDbWrite& w = entry.write;
    summary.active_writes.push_back({.sequence = w.sequence,
                                     .write_id = w.write_id,
                                     .command = w.command,
                                     .operation = w.operation,
                                     .listing_id = w.listing_id,
                                     .setting_key = w.setting_key,
                                     .field_path = w.field_path,
                                     .change_count = w.change_count,
                                     .stage = entry.stage,
                                     .status = entry.status,
                                     .started_at = w.started_at,
                                     .updated_at = entry.updated_at,
                                     .duration_ms = elapsed_ms(w.start_instant)});
    if (sequence != reporting_sequence) ++summary.other_active_write_count;
    // The id string decides for both: ids from begin_tracked_db_write are never empty, whereas an
    // empty first command would leave its string empty and lose a comma.
    if (!summary.active_write_ids.empty()) {
      summary.active_write_ids += ',';
      summary.active_write_commands += ',';
    }
    summary.active_write_ids += entry.write.write_id;
    summary.active_write_commands += entry.write.command;
  }
  summary.active_write_count = summary.active_writes.size();
  return summary;
}

Json tracked_db_write_to_json(const TrackedDbWriteReport& report) { return records::encode(report); }

Json active_db_writes_to_json(const ActiveDbWritesSummary& summary) { return records::encode(summary); }

// Makes each write a flow of its own: write app-db-write-7 gets flow|persistence|app-db-write-7
// and is its own entity.
void record_db_write_step(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                          const DbWriteStep& step, const Json& attributes) {
  const DbWriteFlowContext context{.flow_id = "flow|persistence|" + write.write_id,
                                   .entity_id = write.write_id,
                                   .workflow = "persistence",
                                   .feature_key = "appDbWrite",
                                   .entity_kind = "database-write"};
  emit_db_write_diagnostic(app, state, write, step, context, attributes);
}

// Merges three sources into one payload: the caller's attributes, the snapshot of active writes
// and this step. Attributes that are not an object, such as the null Json of the shorter record
// overload, count as empty.
void emit_db_write_diagnostic(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                              const DbWriteStep& step, const DbWriteFlowContext& context, const Json& attributes) {
  if (!services::is_dev_environment()) return;
  // Comes before the summary, so this write appears there with the stage and status now being
  // reported.
  update_tracked_db_write(*state.db_writes, write.sequence, step.stage, step.status);
  const ActiveDbWritesSummary summary = summarize_active_db_writes(*state.db_writes, write.sequence);

  // Later members replace earlier ones of the same name: the step's own
  // members win over the summary's, and both over the caller's attributes.
  Json payload = attributes.is_object() ? attributes : Json::object();
  payload.update(active_db_writes_to_json(summary));
  // The duration is measured again here, so it can be slightly larger than the one in this write's
  // activeWrites entry.
  payload.update(records::encode(DbWriteStepMembers{
      .event = std::string(step.event),
      .workflow = context.workflow,
      .flow_id = context.flow_id,
      .feature_key = context.feature_key,
      .phase = std::string(step.phase),
      .decision = std::string(step.decision),
      .reason = std::string(step.reason),
      .expected_next = step.expected_next ? std::optional<std::string>(*step.expected_next) : std::nullopt,
      .entity_kind = context.entity_kind,
      .entity_id = context.entity_id,
      .sequence = write.sequence,
      .write_id = write.write_id,
      .command = write.command,
      .operation = write.operation,
      .stage = std::string(step.stage),
      .status = std::string(step.status),
      .started_at = write.started_at,
      .duration_ms = elapsed_ms(write.start_instant),
      .listing_id = write.listing_id,
      .setting_key = write.setting_key,
      .field_path = write.field_path,
      .change_count = write.change_count,
  }));

  // A diagnostic that cannot be delivered is dropped: it must never fail the write.
  (void)app.emit(kDbWriteDiagnosticEvent, records::normalized_json(payload));
}

// Classifies by searching the lower-cased text, and the first match wins: the lock phrases are
// tried before "constraint", so a text with both is database_locked. "UNIQUE constraint failed:
// settings.key" gives constraint, and a text that matches nothing stays unknown. The error member
// keeps the original spelling.
Json label_sqlite_write_error(std::string_view error) {
  std::string lower(error);
  for (char& c : lower) {
    // Only ASCII letters change, so multi-byte UTF-8 text passes through intact. The needles below
    // must therefore be lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  std::string_view kind = "unknown";
  if (has("database is locked") || has("database locked") || has("sqlite_busy") || has("code: 5") || has("code: 517")) {
    kind = "database_locked";
  } else if (has("constraint")) {
    kind = "constraint";
  } else if (has("not found") || has("no rows returned")) {
    kind = "not_found";
  }
  SqliteWriteErrorLabel out{.error = std::string(error),
                            .db_error_kind = std::string(kind),
                            .sqlite_error_code = services::extract_sqlite_error_code(error),
                            .db_write_lock_error = kind == "database_locked"};
  // 517 is SQLite's extended form of busy, 5 + 2 * 256. An empty code equals neither literal and
  // leaves the label empty.
  if (out.sqlite_error_code == "517") {
    out.sqlite_error_label = "SQLITE_BUSY_SNAPSHOT";
  } else if (out.sqlite_error_code == "5") {
    out.sqlite_error_label = "SQLITE_BUSY";
  }
  return records::encode(out);
}

// Members are initialised in the order the class declares them: tracker_ must stay ahead of
// write_, whose initialiser dereferences it. The app and state are held by reference and must
// outlive the scope.
TrackedDbWriteScope::TrackedDbWriteScope(platform::AppHandle& app, AppState& state, std::string_view command,
                                         std::string_view operation, std::optional<std::string> listing_id,
                                         std::optional<std::string> setting_key,
                                         std::optional<std::string> field_path,
                                         std::optional<std::uint64_t> change_count)
    : app_(app),
      state_(state),
      tracker_(state.db_writes),
      write_(begin_tracked_db_write(*tracker_, command, operation, std::move(listing_id), std::move(setting_key),
                                    std::move(field_path), change_count)) {}

// Reports no step: a scope left without finish just disappears from later summaries.
TrackedDbWriteScope::~TrackedDbWriteScope() { end(); }

void TrackedDbWriteScope::record(const DbWriteStep& step) const { record(step, Json()); }

// Still emits after end(), but the write is then missing from its own summary and is not
// registered again.
void TrackedDbWriteScope::record(const DbWriteStep& step, const Json& attributes) const {
  record_db_write_step(app_, state_, write_, step, attributes);
}

void TrackedDbWriteScope::finish(const DbWriteStep& step) { finish(step, Json()); }

// Recording comes first, so the last summary still contains this write with its final status.
void TrackedDbWriteScope::finish(const DbWriteStep& step, const Json& attributes) {
  record(step, attributes);
  end();
}

void TrackedDbWriteScope::end() {
  // Sets the flag and tests its old value in one step, so the tracker is asked to erase once. The
  // flag is a plain bool: a scope belongs to one thread at a time.
  if (std::exchange(ended_, true)) return;
  end_tracked_db_write(*tracker_, write_.sequence);
}

}  // namespace kerbonix::settings
