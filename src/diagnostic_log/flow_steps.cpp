/*
 * Turns the JSON payload of a diagnostic event into a flow step and keeps it as a row of
 * diagnostic_log_flow_steps, keyed by session and sequence number. The read_* helpers pick values
 * out of the payload, extract_flow_step decides whether they amount to a step, and
 * bind_flow_step_row puts the result into an insert. Single events, batches and the backfill share
 * that path. Both replace functions delete before they insert, so an event whose payload yields no
 * step ends up without a row. They open no transaction of their own; the backfill opens one around
 * its whole pass.
 */
#include "diagnostic_log/flow_steps.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/payload.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// Accepts an optional sign followed by ASCII digits and nothing else, so "+12" and "-7" parse
// while "", "-", "1.5" and "1e3" give nothing. Values outside the 64-bit signed range also give
// nothing, through the error code of from_chars.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = (text.front() == '+' || text.front() == '-') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  // This loop also rejects "+-5": with the plus cut off below, from_chars alone would take the
  // rest as -5.
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  // from_chars takes a leading '-' but not '+'.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The order of these columns is the order in which bind_flow_step_row binds its values. A column
// added here also needs a bind at the same place, a higher kFlowStepColumnCount and an entry in
// the conflict clause.
constexpr std::string_view kFlowStepInsertColumns =
    "INSERT INTO diagnostic_log_flow_steps (session_id, seq, flow_id, parent_flow_id, workflow, feature_key, phase, "
    "entity_kind, entity_id, entity_index, decision, reason, expected_next, invariant_name, invariant_status, "
    "listing_id, source_kind, run_id, field_path, ts, event, category, created_at) ";
constexpr int kFlowStepColumnCount = 23;

// Both callers delete the old rows first, so a conflict arises when one batch carries the same
// sequence number twice with a step each. The later event then overwrites the earlier one instead
// of failing the insert.
constexpr std::string_view kFlowStepOnConflict =
    " ON CONFLICT(session_id, seq) "
    "DO UPDATE SET flow_id = excluded.flow_id, parent_flow_id = excluded.parent_flow_id, workflow = "
    "excluded.workflow, feature_key = excluded.feature_key, phase = excluded.phase, entity_kind = "
    "excluded.entity_kind, entity_id = excluded.entity_id, entity_index = excluded.entity_index, decision = "
    "excluded.decision, reason = excluded.reason, expected_next = excluded.expected_next, invariant_name = "
    "excluded.invariant_name, invariant_status = excluded.invariant_status, listing_id = excluded.listing_id, "
    "source_kind = excluded.source_kind, run_id = excluded.run_id, field_path = excluded.field_path, ts = "
    "excluded.ts, event = excluded.event, category = excluded.category, created_at = excluded.created_at";

// "VALUES (?, ..., ?), (?, ...)" for `rows` rows of 23. Plain "?" are numbered
// in order of appearance; SQLite looks numbered ones ("?N") up one by one, which
// grows with the square of their count at thousands of parameters.
std::string flow_step_values_clause(std::size_t rows) {
  std::string row_text = "(?";
  for (int col = 1; col < kFlowStepColumnCount; ++col) row_text += ", ?";
  row_text += ")";
  std::string sql = "VALUES ";
  // Each row takes its own text plus at most two characters for the separator, so the string is
  // allocated once even for a full chunk.
  sql.reserve(sql.size() + rows * (row_text.size() + 2));
  for (std::size_t row = 0; row < rows; ++row) {
    if (row) sql += ", ";
    sql += row_text;
  }
  return sql;
}

// Built on the first call and kept for the life of the program, so replacing events one at a time
// doesn't assemble the same text again.
const std::string& single_upsert() {
  static const std::string sql = std::string(kFlowStepInsertColumns) + flow_step_values_clause(1) + std::string(kFlowStepOnConflict);
  return sql;
}

// Binds one row of 23 parameters from `first` on. The event columns come from
// the event, never from the payload.
db::DbResult<void> bind_flow_step_row(db::Statement& stmt, int first, std::string_view session_id, std::int64_t seq,
                                      const DiagnosticFlowStep& step, const std::optional<std::string>& listing_id,
                                      const std::optional<std::string>& source_kind,
                                      const std::optional<std::string>& run_id,
                                      const std::optional<std::string>& field_path, std::string_view ts,
                                      std::string_view event, std::string_view category, std::string_view created_at) {
  // The index goes up by one per bind, so the order of these lines is what ties a value to its
  // column. The workflow bound here is the step's, which may come from the payload or from the
  // event.
  int i = first;
  TRY(stmt.bind(i++, session_id));
  TRY(stmt.bind(i++, seq));
  TRY(stmt.bind(i++, step.flow_id));
  TRY(stmt.bind(i++, step.parent_flow_id));
  TRY(stmt.bind(i++, step.workflow));
  TRY(stmt.bind(i++, step.feature_key));
  TRY(stmt.bind(i++, step.phase));
  TRY(stmt.bind(i++, step.entity_kind));
  TRY(stmt.bind(i++, step.entity_id));
  TRY(stmt.bind(i++, step.entity_index));
  TRY(stmt.bind(i++, step.decision));
  TRY(stmt.bind(i++, step.reason));
  TRY(stmt.bind(i++, step.expected_next));
  TRY(stmt.bind(i++, step.invariant_name));
  TRY(stmt.bind(i++, step.invariant_status));
  TRY(stmt.bind(i++, listing_id));
  TRY(stmt.bind(i++, source_kind));
  TRY(stmt.bind(i++, run_id));
  TRY(stmt.bind(i++, field_path));
  TRY(stmt.bind(i++, ts));
  TRY(stmt.bind(i++, event));
  TRY(stmt.bind(i++, category));
  TRY(stmt.bind(i++, created_at));
  return {};
}

}  // namespace

// Tries the keys in order and returns the first usable value. A blank string, null, array or
// object counts as missing and lets the next key have its turn. Numbers and booleans become their
// JSON text, so 7 gives "7" and true gives "true".
std::optional<std::string> read_flow_step_text(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    std::string text;
    if (it->is_string()) {
      text = std::string(trim_unicode_whitespace(it->get_ref<const std::string&>()));
      if (text.empty()) continue;
    } else if (it->is_number()) {
      text = it->dump();
    } else if (it->is_boolean()) {
      text = it->get<bool>() ? "true" : "false";
    } else {
      continue;
    }
    return truncate_code_points(text, kMaxFlowStepTextChars);
  }
  return std::nullopt;
}

// Like the text reader, falls through to the next key when a value doesn't fit. Floating-point
// numbers are not rounded: 3.0 is passed over, while the string " 3 " gives 3.
std::optional<std::int64_t> read_flow_step_integer(const nlohmann::json& object,
                                                   std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    // The JSON library also reports unsigned numbers as integers, so they are excluded here and
    // get the range check below; converting one above the signed maximum would change its value.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
      continue;
    }
    if (it->is_string()) {
      if (auto v = parse_integer_text(trim_unicode_whitespace(it->get_ref<const std::string&>()))) return v;
    }
  }
  return std::nullopt;
}

// Yields a step only if both a flow id and a phase are found; the other fields are optional or
// have a fallback.
std::optional<DiagnosticFlowStep> extract_flow_step(const nlohmann::json& payload, std::string_view event_workflow) {
  if (!payload.is_object()) return std::nullopt;
  const nlohmann::json* searched = &payload;
  // A nested "flowStep" object replaces the payload as the place to search, with no falling back
  // to the outer keys. With {"flowId": "a", "flowStep": {"phase": "x"}} no flow id is found, so
  // there is no step. A "flowStep" that isn't an object is ignored.
  if (auto it = payload.find("flowStep"); it != payload.end() && it->is_object()) searched = &*it;
  const nlohmann::json& o = *searched;

  DiagnosticFlowStep step;
  auto flow_id = read_flow_step_text(o, {"flowId", "flow_id", "diagnosticFlowId", "diagnostic_flow_id"});
  if (!flow_id) return std::nullopt;
  step.flow_id = std::move(*flow_id);
  auto phase = read_flow_step_text(o, {"phase", "workflowPhase", "workflow_phase"});
  if (!phase) return std::nullopt;
  step.phase = std::move(*phase);
  step.workflow = read_flow_step_text(o, {"workflow"}).value_or(std::string(event_workflow));
  step.invariant_status = read_flow_step_text(o, {"invariantStatus", "invariant_status"}).value_or("not_checked");
  step.parent_flow_id = read_flow_step_text(o, {"parentFlowId", "parent_flow_id"});
  step.feature_key = read_flow_step_text(o, {"featureKey", "feature_key"});
  step.entity_kind = read_flow_step_text(o, {"entityKind", "entity_kind"});
  step.entity_id = read_flow_step_text(o, {"entityId", "entity_id"});
  step.entity_index = read_flow_step_integer(o, {"entityIndex", "entity_index"});
  step.decision = read_flow_step_text(o, {"decision"});
  step.reason = read_flow_step_text(o, {"reason"});
  step.expected_next = read_flow_step_text(o, {"expectedNext", "expected_next"});
  step.invariant_name = read_flow_step_text(o, {"invariantName", "invariant_name"});
  return step;
}

// The delete comes before the extraction result is looked at, so a payload that no longer
// describes a step also loses its old row.
db::DbResult<void> replace_flow_step(db::Connection& conn, const DiagnosticEventRow& e, const nlohmann::json& payload) {
  TRY(conn.execute("DELETE FROM diagnostic_log_flow_steps WHERE session_id = ?1 AND seq = ?2", e.session_id, e.seq));
  auto step = extract_flow_step(payload, e.workflow);
  if (!step) return {};
  db::Statement stmt = TRY(conn.prepare(single_upsert()));
  TRY(bind_flow_step_row(stmt, 1, e.session_id, e.seq, *step, e.listing_id, e.source_kind, e.run_id, e.field_path,
                         e.ts, e.event, e.category, e.created_at));
  TRY(stmt.step());
  return {};
}

// The results point into `events`, so the batch must outlive them. The steps own their strings and
// don't depend on the temporary JSON value.
std::vector<EventFlowStep> collect_flow_steps(std::span<const DiagnosticLogEntry> events) {
  std::vector<EventFlowStep> steps;
  for (const DiagnosticLogEntry& event : events) {
    if (auto step = extract_flow_step(nlohmann::json(event.payload), event.workflow))
      steps.push_back({&event, std::move(*step)});
  }
  return steps;
}

db::DbResult<void> replace_flow_steps(db::Connection& conn, std::string_view session_id,
                                      std::span<const DiagnosticLogEntry> events, std::string_view created_at) {
  if (events.empty()) return {};
  std::string del = "DELETE FROM diagnostic_log_flow_steps WHERE session_id = ? AND seq IN (";
  for (std::size_t i = 0; i < events.size(); ++i) del += i ? ", ?" : "?";
  del += ")";
  db::Statement remove = TRY(conn.prepare(del));
  TRY(remove.bind(1, session_id));
  // Parameter 1 is the session, so sequence numbers start at 2: three events use 2, 3 and 4.
  for (std::size_t i = 0; i < events.size(); ++i) TRY(remove.bind(static_cast<int>(i + 2), events[i].seq));
  TRY(remove.step());

  const std::vector<EventFlowStep> steps = collect_flow_steps(events);
  // With 1200 steps the chunks hold 500, 500 and 200 rows. The statement is prepared per chunk
  // because its text depends on the row count; a full one has 500 × 23 = 11500 parameters.
  for (std::size_t start = 0; start < steps.size(); start += kFlowStepInsertChunkRows) {
    const std::size_t count = std::min(kFlowStepInsertChunkRows, steps.size() - start);
    db::Statement insert = TRY(conn.prepare(std::string(kFlowStepInsertColumns) + flow_step_values_clause(count) + std::string(kFlowStepOnConflict)));
    for (std::size_t row = 0; row < count; ++row) {
      const auto& [e, step] = steps[start + row];
      // Rows follow each other in blocks of 23 parameters: row 0 starts at 1, row 1 at 24, row 2
      // at 47.
      TRY(bind_flow_step_row(insert, static_cast<int>(row) * kFlowStepColumnCount + 1, session_id, e->seq, step, e->listing_id,
                             e->source_kind, e->run_id, e->field_path, e->ts, e->event, e->category, created_at));
    }
    TRY(insert.step());
  }
  return {};
}

// With a marker, a scan runs only if its version differs from the current one. Without a marker,
// it runs only if the flow-step table is empty.
db::DbResult<void> backfill_flow_steps(db::Pool& pool) {
  const std::optional<std::string> marker = TRY(read_diagnostic_meta(pool, kFlowStepExtractorVersionKey));
  bool scan = false;
  if (marker) {
    scan = *marker != kFlowStepExtractorVersion;
  } else {
    auto any = TRY(db::pool_query_one(pool, "SELECT EXISTS(SELECT 1 FROM diagnostic_log_flow_steps LIMIT 1) AS present"));
    // SELECT EXISTS returns exactly one row, holding 0 or 1, so the result is used without
    // checking for a missing row.
    scan = any->get_int("present") == 0;
  }

  if (scan) {
    // The join keeps only events that have no flow-step row; existing rows stay as they are, even
    // when the version changed. Events whose payload describes no step are picked up again by each
    // scan.
    const std::vector<db::Row> rows = TRY(db::pool_query(
        pool,
        "SELECT e.session_id, e.seq, e.ts, e.workflow, e.listing_id, e.source_kind, e.run_id, e.field_path, e.event, "
        "e.category, e.payload_json, e.created_at FROM diagnostic_log_events e LEFT JOIN diagnostic_log_flow_steps f "
        "ON f.session_id = e.session_id AND f.seq = e.seq WHERE f.session_id IS NULL ORDER BY e.session_id ASC, "
        "e.seq ASC"));
    if (!rows.empty()) {
      db::Transaction tx = TRY(db::Transaction::begin_immediate(pool));
      UnreadableEvents unreadable;
      for (const db::Row& row : rows) {
        // An event whose required columns can't be read is passed over and
        // counted: one damaged row must not keep the program from starting.
        // An optional text that can't be read counts as absent.
        auto optional = [&](std::string_view column) { return row.nullable_text(column).value_or(std::nullopt); };
        // A failing TRY in here leaves only the lambda, so a damaged row ends up as an error in
        // `event` and not as a failure of the whole backfill.
        auto read = [&]() -> db::DbResult<std::pair<DiagnosticEventRow, std::string>> {
          DiagnosticEventRow e;
          e.session_id = TRY(row.text("session_id"));
          const std::optional<std::int64_t> seq = row.opt_int("seq");
          if (!seq) return std::unexpected(db::layer_error("the event has no sequence number"));
          e.seq = *seq;
          e.ts = TRY(row.text("ts"));
          e.workflow = TRY(row.text("workflow"));
          e.event = TRY(row.text("event"));
          e.category = TRY(row.text("category"));
          std::string payload_json = TRY(row.text("payload_json"));
          e.created_at = TRY(row.text("created_at"));
          e.listing_id = optional("listing_id");
          e.source_kind = optional("source_kind");
          e.run_id = optional("run_id");
          e.field_path = optional("field_path");
          return std::pair{std::move(e), std::move(payload_json)};
        };
        auto event = read();
        if (!event) {
          unreadable.add(unreadable_event_message(row.get_text("session_id"), row.opt_int("seq"), event.error().message));
          continue;
        }
        // A payload that is not JSON yields no flow step; it does not stop the pass.
        auto payload = parse_diagnostic_payload(event->second).value_or(nlohmann::json());
        // Unlike an unreadable row, a database error here ends the backfill before the commit and
        // before the marker is written.
        TRY(replace_flow_step(tx.connection(), event->first, payload));
      }
      if (unreadable.count() > 0) {
        log_warn("{} stored diagnostic event(s) could not be read and were left without a flow step.{}",
                 unreadable.count(), unreadable.first_text());
      }
      TRY(tx.commit());
    }
  }
  // Written after the commit, and also when no scan was needed, so the marker never claims a pass
  // whose rows weren't committed. Skipped unreadable events don't hold it back.
  return write_diagnostic_meta(pool, kFlowStepExtractorVersionKey, kFlowStepExtractorVersion);
}

}  // namespace kerbonix::diagnostic_log
