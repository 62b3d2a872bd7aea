/*
 * Converts events, session starts and event queries from JSON into their structs, and events also
 * back to JSON and to and from database rows. Key lookup and JSON conversion rest on the record
 * tables, so the functions here mostly decide which JSON shape is accepted. Writing a row binds by
 * position, while reading one looks columns up by name, so only the writer depends on column
 * order. Reading is strict about required columns and lenient about optional ones and about
 * payload text that does not parse.
 */
#include "diagnostic_log/event_record.hpp"

#include <nlohmann/json.hpp>

#include "db/row_columns.hpp"
#include "db/sqlite.hpp"
#include "diagnostic_log/payload.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::diagnostic_log {

namespace event_record_detail {

// The position in the record's table is the field number, so "seq", the third event field, gives
// 2. No match gives the table's size, which is one past the last valid index: compare before
// indexing with it.
template <class R>
std::size_t field_number(std::string_view key) {
  const auto& ops = records::detail::RecordTable<R>::kOps;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].key == key) return i;
  }
  return ops.size();
}

// The object form only, or the array form only, from a JSON value.
template <class R>
Result<R> decode_object(const Json& value, std::string_view expecting) {
  // records::decode takes objects and arrays alike, so the shape has to be settled before calling
  // it.
  if (!value.is_object()) return fail(records::invalid_type(records::Node(value), expecting));
  return records::decode<R>(value);
}

template <class R>
Result<R> decode_array(const Json& value, std::string_view expecting) {
  if (!value.is_array()) return fail(records::invalid_type(records::Node(value), expecting));
  return records::decode<R>(value);
}

std::string_view storage_class(const db::Value& value) {
  // The case numbers follow the order of the alternatives in db::Value; reordering that variant
  // would make the error texts name the wrong class.
  switch (value.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "TEXT";
    default:
      return "BLOB";
  }
}

// Takes a stored INTEGER and converts nothing: a text "7" fails with "expected INTEGER, found
// TEXT". A column missing from the row and a NULL each get their own message, so a wrong SELECT
// list can be told from bad data.
db::DbResult<std::int64_t> required_integer(const db::Row& row, std::string_view column) {
  const int i = row.index_of(column);
  if (i < 0) return std::unexpected(db::decoding_error(column, "no such column in the row"));
  const db::Value& value = row.at(static_cast<std::size_t>(i));
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (std::holds_alternative<db::Null>(value)) {
    return std::unexpected(db::decoding_error(column, "unexpected null value"));
  }
  return std::unexpected(db::decoding_error(column, "expected INTEGER, found " + std::string(storage_class(value))));
}

// An optional text column: anything but readable text is no value.
std::optional<std::string> optional_text(const db::Row& row, std::string_view column) {
  auto value = row.nullable_text(column);
  // A failed read ends here as no value. A stored NULL comes through the next line as an empty
  // optional, so callers can't tell the two apart.
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace event_record_detail

// ---- the event ----

std::size_t identify_diagnostic_log_entry_field(std::string_view key) {
  return event_record_detail::field_number<DiagnosticLogEntry>(key);
}

std::string_view diagnostic_log_entry_expecting() { return "struct DiagnosticLogEntry"; }

Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry(std::string_view text) {
  return records::decode_text<DiagnosticLogEntry>(text, kMaxDiagnosticBatchNesting);
}

Result<std::vector<DiagnosticLogEntry>> deserialize_diagnostic_log_entry_list(std::string_view text) {
  return records::decode_text<std::vector<DiagnosticLogEntry>>(text, kMaxDiagnosticBatchNesting);
}

Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry_map(const Json& value) {
  return event_record_detail::decode_object<DiagnosticLogEntry>(value, diagnostic_log_entry_expecting());
}

Result<DiagnosticLogEntry> deserialize_diagnostic_log_entry_seq(const Json& value) {
  return event_record_detail::decode_array<DiagnosticLogEntry>(value, diagnostic_log_entry_expecting());
}

Result<std::vector<DiagnosticLogEntry>> deserialize_diagnostic_log_entry_list_value(const Json& value) {
  return records::decode<std::vector<DiagnosticLogEntry>>(value);
}

void serialize_diagnostic_log_entry(const DiagnosticLogEntry& entry, std::string& out) {
  out += records::encode_text(entry);
}

// Appends to what `out` already holds. The comma goes before each entry but the first, so an empty
// list gives "[]".
void serialize_diagnostic_log_entry_list(const std::vector<DiagnosticLogEntry>& entries, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    serialize_diagnostic_log_entry(entries[i], out);
  }
  out += ']';
}

std::string diagnostic_payload_text(const Json& payload) {
  // The payload is normalized before it is written, so the stored text need not match the sender's
  // text character for character.
  return records::json_text(records::normalized_json(payload));
}

// The numbers must stay in step with kDiagnosticLogEntryInsertColumns: a new column means changing
// that list and the binds together. The first bind that fails returns at once with the later
// parameters not yet bound, so run the statement only after success.
Result<void> bind_diagnostic_log_entry_row(db::Statement& statement, std::string_view session_id,
                                           const DiagnosticLogEntry& entry, std::string_view created_at) {
  // The session id comes from the argument; entry.session_id is not consulted, so an entry that
  // names another session is still stored under this one.
  TRY(statement.bind(1, session_id));
  TRY(statement.bind(2, entry.seq));
  TRY(statement.bind(3, entry.ts));
  TRY(statement.bind(4, entry.schema_version));
  TRY(statement.bind(5, entry.trace_id));
  TRY(statement.bind(6, entry.parent_trace_id));
  TRY(statement.bind(7, entry.workflow));
  TRY(statement.bind(8, entry.listing_id));
  TRY(statement.bind(9, entry.run_id));
  TRY(statement.bind(10, entry.source_kind));
  TRY(statement.bind(11, entry.field_path));
  TRY(statement.bind(12, entry.route));
  TRY(statement.bind(13, entry.app_version));
  TRY(statement.bind(14, entry.scope));
  TRY(statement.bind(15, entry.event));
  TRY(statement.bind(16, entry.category));
  TRY(statement.bind(17, diagnostic_payload_text(entry.payload)));
  TRY(statement.bind(18, created_at));
  return {};
}

Result<DiagnosticLogEntry> decode_diagnostic_log_entry_row_lenient(const db::Row& row) {
  DiagnosticLogEntry entry;
  // A payload_json that can't be read as text fails the whole row, unlike text that reads but does
  // not parse, which is handled at the end.
  const std::string payload_json = TRY(row.text("payload_json"));
  entry.schema_version = TRY(event_record_detail::required_integer(row, "schema_version"));
  entry.ts = TRY(row.text("ts"));
  entry.seq = TRY(event_record_detail::required_integer(row, "seq"));
  entry.session_id = TRY(row.text("session_id"));
  entry.trace_id = TRY(row.text("trace_id"));
  entry.parent_trace_id = event_record_detail::optional_text(row, "parent_trace_id");
  entry.workflow = TRY(row.text("workflow"));
  entry.listing_id = event_record_detail::optional_text(row, "listing_id");
  entry.run_id = event_record_detail::optional_text(row, "run_id");
  entry.source_kind = event_record_detail::optional_text(row, "source_kind");
  entry.field_path = event_record_detail::optional_text(row, "field_path");
  entry.route = event_record_detail::optional_text(row, "route");
  entry.app_version = TRY(row.text("app_version"));
  entry.scope = TRY(row.text("scope"));
  entry.event = TRY(row.text("event"));
  entry.category = TRY(row.text("category"));
  // Rows copied from older versions may hold text that is not JSON: the event
  // still reads, with no payload.
  if (auto parsed = parse_diagnostic_payload(payload_json)) entry.payload = Json(*parsed);
  return entry;
}

Result<std::vector<DiagnosticLogEntry>> decode_diagnostic_log_entry_rows_lenient(const std::vector<db::Row>& rows) {
  std::vector<DiagnosticLogEntry> entries;
  entries.reserve(rows.size());
  // A failing row returns from the function at once, and the entries decoded so far are dropped
  // with the local vector.
  for (const db::Row& row : rows) entries.push_back(TRY(decode_diagnostic_log_entry_row_lenient(row)));
  return entries;
}

// ---- the start of a session ----

std::size_t identify_diagnostic_log_session_start_input_field(std::string_view key) {
  return event_record_detail::field_number<DiagnosticLogSessionStartInput>(key);
}

std::string_view diagnostic_log_session_start_input_expecting() { return "struct DiagnosticLogSessionStartInput"; }

Result<DiagnosticLogSessionStartInput> deserialize_diagnostic_log_session_start_input_map(const Json& value) {
  return event_record_detail::decode_object<DiagnosticLogSessionStartInput>(
      value, diagnostic_log_session_start_input_expecting());
}

// In the array form the position alone picks the field, from the session id first to the options
// last, so reordering the record table changes what an array means.
Result<DiagnosticLogSessionStartInput> deserialize_diagnostic_log_session_start_input_seq(const Json& value) {
  return event_record_detail::decode_array<DiagnosticLogSessionStartInput>(
      value, diagnostic_log_session_start_input_expecting());
}

// Takes either form, where the two functions above each insist on one.
Result<DiagnosticLogSessionStartInput> decode_diagnostic_log_session_start_input_argument(const Json& value) {
  return records::decode<DiagnosticLogSessionStartInput>(value);
}

// ---- an event query ----

Result<DiagnosticLogEventQuery> deserialize_diagnostic_log_event_query_map(const Json& value) {
  return event_record_detail::decode_object<DiagnosticLogEventQuery>(value, "struct DiagnosticLogEventQuery");
}

// Position decides here too: limit is the eleventh value and offset the twelfth, after the ten
// text filters.
Result<DiagnosticLogEventQuery> deserialize_diagnostic_log_event_query_seq(const Json& value) {
  return event_record_detail::decode_array<DiagnosticLogEventQuery>(value, "struct DiagnosticLogEventQuery");
}

Result<DiagnosticLogEventQuery> decode_diagnostic_log_event_query_argument(const Json& value) {
  return records::decode<DiagnosticLogEventQuery>(value);
}

}  // namespace kerbonix::diagnostic_log
