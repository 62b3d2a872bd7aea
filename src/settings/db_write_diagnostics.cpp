#include "settings/db_write_diagnostics.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "services/environment.hpp"
#include "services/events.hpp"
#include "core/clock.hpp"
#include "platform/app_handle.hpp"
#include "records/encode.hpp"

namespace kerbonix::settings {

namespace {

// Whole milliseconds since `start`, saturating; a clock that went back gives 0.
std::uint64_t elapsed_ms(SteadyTime start) {
  const auto elapsed = now_steady() - start;
  if (elapsed.count() <= 0) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return static_cast<std::uint64_t>(nanos) / 1'000'000U;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

db::ActiveDbWrite begin_tracked_db_write(db::DbWriteTracker& tracker, std::string_view command,
                                         std::string_view operation, std::optional<std::string> listing_id,
                                         std::optional<std::string> setting_key, std::optional<std::string> field_path,
                                         std::optional<std::uint64_t> change_count) {
  db::ActiveDbWrite write;
  write.sequence = tracker.next_sequence();
  write.started_at = format_timestamp_rfc3339(now_utc());
  write.write_id = "app-db-write-" + std::to_string(write.sequence);
  write.start_instant = now_steady();
  write.command = std::string(command);
  write.operation = std::string(operation);
  write.listing_id = std::move(listing_id);
  write.setting_key = std::move(setting_key);
  write.field_path = std::move(field_path);
  write.change_count = change_count;
  db::TrackedDbWrite entry{write, "started", "active", write.started_at};
  std::lock_guard guard(tracker.mutex);
  tracker.active.insert_or_assign(write.sequence, std::move(entry));
  return write;
}

void end_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence) {
  std::lock_guard guard(tracker.mutex);
  tracker.active.erase(sequence);
}

void update_tracked_db_write(db::DbWriteTracker& tracker, std::uint64_t sequence, std::string_view stage,
                             std::string_view status) {
  const std::string now = format_timestamp_rfc3339(now_utc());
  std::lock_guard guard(tracker.mutex);
  auto it = tracker.active.find(sequence);
  if (it == tracker.active.end()) return;
  it->second.stage = std::string(stage);
  it->second.status = std::string(status);
  it->second.updated_at = now;
}

ActiveDbWritesSummary summarize_active_db_writes(db::DbWriteTracker& tracker, std::uint64_t reporting_sequence) {
  ActiveDbWritesSummary summary;
  std::lock_guard guard(tracker.mutex);
  // The map is ordered by sequence: the reports come out ascending.
  summary.active_writes.reserve(tracker.active.size());
  for (const auto& [sequence, entry] : tracker.active) {
    summary.active_writes.push_back({entry, elapsed_ms(entry.write.start_instant)});
    if (sequence != reporting_sequence) ++summary.other_active_write_count;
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

Json tracked_db_write_to_json(const TrackedDbWriteReport& report) {
  const db::ActiveDbWrite& w = report.entry.write;
  Json out = Json::object();
  out["dbWriteSequence"] = w.sequence;
  out["dbWriteId"] = w.write_id;
  out["dbCommand"] = w.command;
  out["dbOperation"] = w.operation;
  out["listingId"] = optional_text(w.listing_id);
  out["settingKey"] = optional_text(w.setting_key);
  out["fieldPath"] = optional_text(w.field_path);
  out["changeCount"] = w.change_count ? Json(*w.change_count) : Json(nullptr);
  out["dbStage"] = report.entry.stage;
  out["dbWriteStatus"] = report.entry.status;
  out["startedAt"] = w.started_at;
  out["updatedAt"] = report.entry.updated_at;
  out["dbWriteDurationMs"] = report.duration_ms;
  return out;
}

Json active_db_writes_to_json(const ActiveDbWritesSummary& summary) {
  Json writes = Json::array();
  for (const auto& report : summary.active_writes) writes.push_back(tracked_db_write_to_json(report));
  Json out = Json::object();
  out["activeWriteCount"] = summary.active_write_count;
  out["otherActiveWriteCount"] = summary.other_active_write_count;
  out["activeWriteIds"] = summary.active_write_ids;
  out["activeWriteCommands"] = summary.active_write_commands;
  out["activeWrites"] = std::move(writes);
  return out;
}

void record_db_write_step(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                          const DbWriteStep& step, const Json& attributes) {
  const DbWriteFlowContext context{"flow|persistence|" + write.write_id, write.write_id, "persistence", "appDbWrite",
                                   "database-write"};
  emit_db_write_diagnostic(app, state, write, step, context, attributes);
}

void emit_db_write_diagnostic(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                              const DbWriteStep& step, const DbWriteFlowContext& context, const Json& attributes) {
  if (!services::is_dev_environment()) return;
  update_tracked_db_write(*state.db_writes, write.sequence, step.stage, step.status);
  const ActiveDbWritesSummary summary = summarize_active_db_writes(*state.db_writes, write.sequence);

  // Later members replace earlier ones of the same name: the step's own
  // members win over the summary's, and both over the caller's attributes.
  Json payload = Json::object();
  if (attributes.is_object()) {
    for (const auto& [key, value] : attributes.items()) payload[key] = value;
  }
  const Json summary_json = active_db_writes_to_json(summary);
  for (const auto& [key, value] : summary_json.items()) payload[key] = value;
  payload["event"] = step.event;
  payload["workflow"] = context.workflow;
  payload["flowId"] = context.flow_id;
  payload["featureKey"] = context.feature_key;
  payload["phase"] = step.phase;
  payload["decision"] = step.decision;
  payload["reason"] = step.reason;
  if (step.expected_next) payload["expectedNext"] = *step.expected_next;
  payload["entityKind"] = context.entity_kind;
  payload["entityId"] = context.entity_id;
  payload["dbWriteSequence"] = write.sequence;
  payload["dbWriteId"] = write.write_id;
  payload["dbCommand"] = write.command;
  payload["dbOperation"] = write.operation;
  payload["dbStage"] = step.stage;
  payload["dbWriteStatus"] = step.status;
  payload["dbWriteStartedAt"] = write.started_at;
  payload["dbWriteDurationMs"] = elapsed_ms(write.start_instant);
  if (write.listing_id) payload["listingId"] = *write.listing_id;
  if (write.setting_key) payload["settingKey"] = *write.setting_key;
  if (write.field_path) payload["fieldPath"] = *write.field_path;
  if (write.change_count) payload["changeCount"] = *write.change_count;

  // A diagnostic that cannot be delivered is dropped: it must never fail the write.
  (void)app.emit(kDbWriteDiagnosticEvent, records::normalized_json(payload));
}

Json label_sqlite_write_error(std::string_view error) {
  std::string lower(error);
  for (char& c : lower) {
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
  const std::optional<std::string> code = services::extract_sqlite_error_code(error);
  Json label = nullptr;
  if (code == "517") {
    label = "SQLITE_BUSY_SNAPSHOT";
  } else if (code == "5") {
    label = "SQLITE_BUSY";
  }
  Json out = Json::object();
  out["error"] = std::string(error);
  out["dbErrorKind"] = kind;
  out["sqliteErrorCode"] = code ? Json(*code) : Json(nullptr);
  out["sqliteErrorLabel"] = std::move(label);
  out["dbWriteLockError"] = kind == "database_locked";
  return out;
}

}  // namespace kerbonix::settings
