#pragma once
// Flow steps: the workflow step an event's payload describes, kept as one row of
// diagnostic_log_flow_steps per event.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"
#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/event_row.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr std::string_view kFlowStepExtractorVersion = "1";
inline constexpr std::string_view kFlowStepExtractorVersionKey = "flow_step_extractor_version";
inline constexpr std::size_t kMaxFlowStepTextChars = 240;
// One insert statement per this many flow-step rows (23 parameters each).
inline constexpr std::size_t kFlowStepInsertChunkRows = 500;

struct DiagnosticFlowStep {
  std::string flow_id;
  std::string phase;
  std::string workflow;
  std::string invariant_status;
  std::optional<std::string> parent_flow_id;
  std::optional<std::string> feature_key;
  std::optional<std::string> entity_kind;
  std::optional<std::string> entity_id;
  std::optional<std::int64_t> entity_index;
  std::optional<std::string> decision;
  std::optional<std::string> reason;
  std::optional<std::string> expected_next;
  std::optional<std::string> invariant_name;
};

std::optional<std::string> read_flow_step_text(const nlohmann::json& object, std::initializer_list<std::string_view> keys);
std::optional<std::int64_t> read_flow_step_integer(const nlohmann::json& object,
                                                   std::initializer_list<std::string_view> keys);
std::optional<DiagnosticFlowStep> extract_flow_step(const nlohmann::json& payload, std::string_view event_workflow);

// Deletes the event's flow-step row and writes the one its payload yields, if any.
db::DbResult<void> replace_flow_step(db::Connection& conn, const DiagnosticEventRow& event,
                                     const nlohmann::json& payload);

// An event of a batch with the flow step its payload yields.
struct EventFlowStep {
  const DiagnosticLogEntry* event;
  DiagnosticFlowStep step;
};

// The flow steps of a batch's events, in batch order; events without one are left out.
std::vector<EventFlowStep> collect_flow_steps(std::span<const DiagnosticLogEntry> events);

// Replaces the flow-step rows of a batch's events (all of `session_id`) on the
// caller's connection and transaction: one delete of every event's row, then
// inserts of at most 500 rows each, every row with `created_at`.
db::DbResult<void> replace_flow_steps(db::Connection& conn, std::string_view session_id,
                                      std::span<const DiagnosticLogEntry> events, std::string_view created_at);

// Derives the flow steps that stored events lack, when the extractor marker asks
// for it, then records the current extractor version.
db::DbResult<void> backfill_flow_steps(db::Pool& pool);

}  // namespace kerbonix::diagnostic_log
