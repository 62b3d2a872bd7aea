#pragma once
// The records that travel between the front end's diagnostics recorder and the
// diagnostic log: one recorded event (`DiagnosticLogEntry`), the start of a
// recording session and an event query. Each has a JSON object form and an
// array form (its values in declaration order); entries also have a row form
// in diagnostic_log_events.
//
// Decoding from JSON text reports where it stopped (" at line L column C");
// decoding from a JSON value (a command argument) carries no position, and
// there a key given twice has already kept its last value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "diagnostic_log/payload.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Row;
class Statement;
}  // namespace kerbonix::db

namespace kerbonix::diagnostic_log {

// ---- the event ----

struct DiagnosticLogEntry {
  std::int64_t schema_version = 0;
  std::string ts;  // as the sender wrote it; never parsed
  std::int64_t seq = 0;
  std::string session_id;
  std::string trace_id;
  std::optional<std::string> parent_trace_id;
  std::string workflow;
  std::optional<std::string> listing_id;
  std::optional<std::string> run_id;
  std::optional<std::string> source_kind;
  std::optional<std::string> field_path;
  std::optional<std::string> route;
  std::string app_version;
  std::string scope;
  std::string event;
  std::string category;
  Json payload;  // any JSON value, null included; objects in ascending key order
  friend bool operator==(const DiagnosticLogEntry&, const DiagnosticLogEntry&) = default;
};

inline constexpr std::size_t kDiagnosticLogEntryFieldCount = 17;

// A batch text may hold at most this many open arrays and objects at once
// (the batch, the entry and the payload's own each count one): the limit of a
// stored payload.
inline constexpr int kMaxDiagnosticBatchNesting = kMaxPayloadNesting;

// Key to field number (0 to 16, in declaration order), matched exactly;
// 17 for a key that names no field.
std::size_t identify_diagnostic_log_entry_field(std::string_view key);

// "struct DiagnosticLogEntry": what an entry that is neither object nor array
// was expected to be.
std::string_view diagnostic_log_entry_expecting();

// One entry from JSON text (an object or an array of the seventeen values);
// the whole text is the entry.
Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry(std::string_view text);

// A batch: JSON text holding one array of entries, white space only after it.
// All entries or the first failure's message.
Result<std::vector<DiagnosticLogEntry>> deserialize_diagnostic_log_entry_list(std::string_view text);

// From a JSON value: an object, an array of seventeen values, and an array of
// entries (objects or arrays).
Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry_map(const Json& value);
Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry_seq(const Json& value);
Result<std::vector<DiagnosticLogEntry>> deserialize_diagnostic_log_entry_list_value(const Json& value);

// Appends the entry's compact JSON object: all seventeen keys in declaration
// order, an absent optional text as null, payload members in key order.
void serialize_diagnostic_log_entry(const DiagnosticLogEntry& entry, std::string& out);
// "[" entries separated by "," "]".
void serialize_diagnostic_log_entry_list(const std::vector<DiagnosticLogEntry>& entries, std::string& out);

// The compact text of a payload as stored in payload_json.
std::string diagnostic_payload_text(const Json& payload);

// The columns an event writer binds, in this order, as ?1 to ?18.
inline constexpr std::string_view kDiagnosticLogEntryInsertColumns =
    "session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, listing_id, run_id, source_kind, "
    "field_path, route, app_version, scope, event, category, payload_json, created_at";
// The columns the row readers need.
inline constexpr std::string_view kDiagnosticLogEntrySelectColumns =
    "payload_json, schema_version, ts, seq, session_id, trace_id, parent_trace_id, workflow, listing_id, run_id, "
    "source_kind, field_path, route, app_version, scope, event, category";

// Binds ?1 to ?18 in the order of kDiagnosticLogEntryInsertColumns: the
// batch's session id, the entry's fields (absent texts as NULL), the payload's
// compact text and the write time.
Result<void> bind_diagnostic_log_entry_row(db::Statement& statement, std::string_view session_id,
                                           const DiagnosticLogEntry& entry, std::string_view created_at);

// A stored row back into an entry. A required column that can't be read fails
// with the database layer's text; an unreadable optional column is absent; a
// payload_json that doesn't parse gives a null payload.
Result<DiagnosticLogEntry> decode_diagnostic_log_entry_row_lenient(const db::Row& row);
// Every row, or the first failure and nothing.
Result<std::vector<DiagnosticLogEntry>> decode_diagnostic_log_entry_rows_lenient(const std::vector<db::Row>& rows);

// ---- the start of a session ----

struct DiagnosticLogSessionStartInput {
  std::string session_id;
  std::string started_at;
  std::string app_version;
  std::optional<std::string> route;
  std::vector<std::string> categories;
  Json options;  // any JSON value, null included
  friend bool operator==(const DiagnosticLogSessionStartInput&, const DiagnosticLogSessionStartInput&) = default;
};

// sessionId 0, startedAt 1, appVersion 2, route 3, categories 4, options 5;
// 6 for any other key.
std::size_t identify_diagnostic_log_session_start_input_field(std::string_view key);
std::string_view diagnostic_log_session_start_input_expecting();  // "struct DiagnosticLogSessionStartInput"

Result<DiagnosticLogSessionStartInput> deserialize_diagnostic_log_session_start_input_map(const Json& value);
Result<DiagnosticLogSessionStartInput> deserialize_diagnostic_log_session_start_input_seq(const Json& value);
// The `input` argument: an object or an array of six values.
Result<DiagnosticLogSessionStartInput> decode_diagnostic_log_session_start_input_argument(const Json& value);

// ---- an event query ----

struct DiagnosticLogEventQuery {
  std::optional<std::string> session_id;
  std::optional<std::string> listing_id;
  std::optional<std::string> source_kind;
  std::optional<std::string> event;
  std::optional<std::string> category;
  std::optional<std::string> trace_id;
  std::optional<std::string> run_id;
  std::optional<std::string> field_path;
  std::optional<std::string> from_ts;
  std::optional<std::string> to_ts;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  friend bool operator==(const DiagnosticLogEventQuery&, const DiagnosticLogEventQuery&) = default;
};

Result<DiagnosticLogEventQuery> deserialize_diagnostic_log_event_query_map(const Json& value);
Result<DiagnosticLogEventQuery> deserialize_diagnostic_log_event_query_seq(const Json& value);
// The `query` argument: an object or an array of twelve values.
Result<DiagnosticLogEventQuery> decode_diagnostic_log_event_query_argument(const Json& value);

}  // namespace kerbonix::diagnostic_log

namespace kerbonix::records {

template <>
inline constexpr auto kFields<diagnostic_log::DiagnosticLogEntry> =
    fields("DiagnosticLogEntry", field("schemaVersion", &diagnostic_log::DiagnosticLogEntry::schema_version),
           field("ts", &diagnostic_log::DiagnosticLogEntry::ts), field("seq", &diagnostic_log::DiagnosticLogEntry::seq),
           field("sessionId", &diagnostic_log::DiagnosticLogEntry::session_id),
           field("traceId", &diagnostic_log::DiagnosticLogEntry::trace_id),
           field("parentTraceId", &diagnostic_log::DiagnosticLogEntry::parent_trace_id),
           field("workflow", &diagnostic_log::DiagnosticLogEntry::workflow),
           field("listingId", &diagnostic_log::DiagnosticLogEntry::listing_id),
           field("runId", &diagnostic_log::DiagnosticLogEntry::run_id),
           field("sourceKind", &diagnostic_log::DiagnosticLogEntry::source_kind),
           field("fieldPath", &diagnostic_log::DiagnosticLogEntry::field_path),
           field("route", &diagnostic_log::DiagnosticLogEntry::route),
           field("appVersion", &diagnostic_log::DiagnosticLogEntry::app_version),
           field("scope", &diagnostic_log::DiagnosticLogEntry::scope),
           field("event", &diagnostic_log::DiagnosticLogEntry::event),
           field("category", &diagnostic_log::DiagnosticLogEntry::category),
           field("payload", &diagnostic_log::DiagnosticLogEntry::payload));

template <>
inline constexpr auto kFields<diagnostic_log::DiagnosticLogSessionStartInput> =
    fields("DiagnosticLogSessionStartInput",
           field("sessionId", &diagnostic_log::DiagnosticLogSessionStartInput::session_id),
           field("startedAt", &diagnostic_log::DiagnosticLogSessionStartInput::started_at),
           field("appVersion", &diagnostic_log::DiagnosticLogSessionStartInput::app_version),
           field("route", &diagnostic_log::DiagnosticLogSessionStartInput::route),
           field("categories", &diagnostic_log::DiagnosticLogSessionStartInput::categories),
           field("options", &diagnostic_log::DiagnosticLogSessionStartInput::options));

template <>
inline constexpr auto kFields<diagnostic_log::DiagnosticLogEventQuery> =
    fields("DiagnosticLogEventQuery", field("sessionId", &diagnostic_log::DiagnosticLogEventQuery::session_id),
           field("listingId", &diagnostic_log::DiagnosticLogEventQuery::listing_id),
           field("sourceKind", &diagnostic_log::DiagnosticLogEventQuery::source_kind),
           field("event", &diagnostic_log::DiagnosticLogEventQuery::event),
           field("category", &diagnostic_log::DiagnosticLogEventQuery::category),
           field("traceId", &diagnostic_log::DiagnosticLogEventQuery::trace_id),
           field("runId", &diagnostic_log::DiagnosticLogEventQuery::run_id),
           field("fieldPath", &diagnostic_log::DiagnosticLogEventQuery::field_path),
           field("fromTs", &diagnostic_log::DiagnosticLogEventQuery::from_ts),
           field("toTs", &diagnostic_log::DiagnosticLogEventQuery::to_ts),
           field("limit", &diagnostic_log::DiagnosticLogEventQuery::limit),
           field("offset", &diagnostic_log::DiagnosticLogEventQuery::offset));

}  // namespace kerbonix::records
