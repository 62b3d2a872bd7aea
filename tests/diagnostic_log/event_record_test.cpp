/*
 * Pins down how diagnostic entries are decoded from JSON values and text, encoded again, and moved
 * into and out of database rows. The tests start from one complete entry, change a member or two,
 * and compare the result or the exact error text; errors from text also carry a line and column,
 * errors from a value do not. Decoding accepts an object or an array in declaration order, and
 * both must give equal entries. The last tests apply the same rules to the session start input and
 * the event query.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/event_record.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace event_record_test_detail {

// A complete entry in declaration order; tests change or drop members of it.
Json entry_json() {
  // The payload is written with b before a and d before c, so that the tests can tell whether the
  // decoder sorts its members.
  return Json::parse(
      R"({"schemaVersion":1,"ts":"2026-01-01T00:00:00.000Z","seq":7,"sessionId":"s1","traceId":"t1",)"
      R"("parentTraceId":null,"workflow":"wf","listingId":"L1","runId":null,"sourceKind":null,"fieldPath":null,)"
      R"("route":"/r","appVersion":"1.0","scope":"ui","event":"click","category":"input",)"
      R"("payload":{"b":1,"a":{"d":2,"c":3}}})");
}

// Turns the object into its positional form by copying the values in iteration order. This relies
// on Json keeping members in the order they were written; sorted keys would put the values in the
// wrong places.
Json entry_array() {
  const Json object = entry_json();
  Json array = Json::array();
  for (const auto& [key, value] : object.items()) array.push_back(value);
  return array;
}

// Gives a fixed text for a success, so that an unexpected success fails the comparison with a
// readable line and error() is not called on a good result.
std::string error_of(const Result<DiagnosticLogEntry>& result) {
  return result ? std::string("<decoded>") : result.error().message;
}

// A batch of one entry whose payload holds `depth` nested arrays.
std::string batch_with_payload_depth(int depth) {
  Json entry = entry_json();
  entry.erase("payload");
  std::string text = "[" + entry.dump();
  // Drops the closing brace of the object, so the payload can be added as its last member. For a
  // depth of 2 the text ends in ,"payload":[[]]}].
  text.pop_back();
  text += ",\"payload\":" + std::string(static_cast<std::size_t>(depth), '[') +
          std::string(static_cast<std::size_t>(depth), ']') + "}]";
  return text;
}

}  // namespace event_record_test_detail

namespace rd = event_record_test_detail;

TEST(DiagnosticRecordDecode, ObjectAndArrayFormsGiveTheSameEntry) {
  // The same entry goes through the three ways in: an object value, an array value and text. The
  // results are compared as whole entries, so a field put in the wrong place by one of them is
  // noticed.
  auto from_object = deserialize_diagnostic_log_entry_map(rd::entry_json());
  auto from_array = deserialize_diagnostic_log_entry_seq(rd::entry_array());
  auto from_text = deserialize_diagnostic_log_entry(rd::entry_array().dump());
  ASSERT_TRUE(from_object) << from_object.error().message;
  ASSERT_TRUE(from_array) << from_array.error().message;
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(*from_object, *from_text);
  EXPECT_EQ(from_object->seq, 7);
  EXPECT_EQ(from_object->listing_id, "L1");
  EXPECT_FALSE(from_object->parent_trace_id);
  // The payload's members come in key order at every depth.
  EXPECT_EQ(from_object->payload.dump(), R"({"a":{"c":3,"d":2},"b":1})");
}

TEST(DiagnosticRecordDecode, FieldErrorsFromAValueCarryNoPosition) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* message;
  };
  // The texts separate a wrong type from a right type out of range: 9223372036854775808 is 2^63,
  // one more than an i64 holds, and so gives "invalid value". In the last case both category and
  // ts are missing, and ts is named because it is declared earlier, not because it was removed
  // last.
  const std::vector<Case> cases = {
      {"null trace id", [](Json& e) { e["traceId"] = nullptr; }, "invalid type: null, expected a string"},
      {"number as optional text", [](Json& e) { e["runId"] = 5; }, "invalid type: integer `5`, expected a string"},
      {"fraction seq", [](Json& e) { e["seq"] = 1.5; }, "invalid type: floating point `1.5`, expected i64"},
      {"text seq", [](Json& e) { e["seq"] = "1"; }, "invalid type: string \"1\", expected i64"},
      {"seq of 2^63", [](Json& e) { e["seq"] = 9223372036854775808ULL; },
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"schema version as boolean", [](Json& e) { e["schemaVersion"] = true; },
       "invalid type: boolean `true`, expected i64"},
      {"missing category", [](Json& e) { e.erase("category"); }, "missing field `category`"},
      {"missing payload", [](Json& e) { e.erase("payload"); }, "missing field `payload`"},
      {"other spelling of sessionId", [](Json& e) { e["sessionID"] = e["sessionId"]; e.erase("sessionId"); },
       "missing field `sessionId`"},
      {"first missing in declaration order", [](Json& e) { e.erase("category"); e.erase("ts"); },
       "missing field `ts`"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new entry, so that the changes do not add up.
    Json entry = rd::entry_json();
    c.change(entry);
    EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry_map(entry)), c.message) << c.what;
  }
}

TEST(DiagnosticRecordDecode, AcceptedEdgeValues) {
  Json entry = rd::entry_json();
  entry["seq"] = -1;
  // The largest i64, 2^63 - 1; one more is refused in the test above.
  entry["schemaVersion"] = 9223372036854775807LL;
  // A payload of null is accepted as a value, while a payload that is absent is an error.
  entry["payload"] = nullptr;
  // Unknown members are skipped. The spelling "sessionID" in the test above is therefore reported
  // as a missing sessionId and not as an unknown key.
  entry["unknown"] = {{"x", 1}};
  entry["parentTraceId"] = "";
  auto decoded = deserialize_diagnostic_log_entry_map(entry);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->seq, -1);
  EXPECT_EQ(decoded->schema_version, 9223372036854775807LL);
  EXPECT_TRUE(decoded->payload.is_null());
  EXPECT_EQ(decoded->parent_trace_id, "");  // an empty text is a value
}

TEST(DiagnosticRecordDecode, ArrayFormLengths) {
  Json short_array = rd::entry_array();
  // Removes the last value, the payload, which leaves 16.
  short_array.erase(short_array.size() - 1);
  Json long_array = rd::entry_array();
  long_array.push_back(1);
  EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry_seq(short_array)),
            "invalid length 16, expected struct DiagnosticLogEntry with 17 elements");
  EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry_seq(long_array)),
            "invalid length 18, expected fewer elements in array");
  // Read from text, the eighteenth value is met where the array should close.
  const std::string text = long_array.dump();
  // The text ends in ,1] so the extra 1 is the last character but one. Columns count from 1, which
  // puts it at size - 1.
  EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry(text)),
            "trailing characters at line 1 column " + std::to_string(text.size() - 1));
  // rfind with position 0 tests for a prefix; a result of 0 means that the message starts with
  // this text. The column after it is left open.
  EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry(short_array.dump())).rfind("invalid length 16, expected "
                                                                                      "struct DiagnosticLogEntry with "
                                                                                      "17 elements at line 1 column ",
                                                                                      0),
            0u);
}

TEST(DiagnosticRecordDecode, TextErrorsEndWithTheirPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1 and point at the last character read. In {"traceId":null} the null fills
  // columns 12 to 15, so the error says 15. For the repeated field it is the closing quote of the
  // second key, column 20, before its value is read. The line break in the second case starts a
  // new count of columns.
  const std::vector<Case> cases = {
      {R"({"traceId":null})", "invalid type: null, expected a string at line 1 column 15"},
      {"{\n\"seq\":\"1\"}", "invalid type: string \"1\", expected i64 at line 2 column 9"},
      {R"({"event":"a","event":"a"})", "duplicate field `event` at line 1 column 20"},
      {"null", "invalid type: null, expected struct DiagnosticLogEntry at line 1 column 4"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry(c.text)), c.message) << c.text;
  }
  // A missing field is reported after the closing brace.
  Json entry = rd::entry_json();
  entry.erase("category");
  const std::string text = entry.dump();
  // The missing field is known once the object is closed, and the closing brace is the last
  // character, so the column equals the size of the text.
  EXPECT_EQ(rd::error_of(deserialize_diagnostic_log_entry(text)),
            "missing field `category` at line 1 column " + std::to_string(text.size()));
}

TEST(DiagnosticRecordBatch, AllEntriesOrTheFirstFailure) {
  Json bad = rd::entry_json();
  bad.erase("category");
  // Mixes both forms in one batch and puts the faulty entry last. Two good entries before it do
  // not save the batch: the result is the error alone.
  const Json batch = Json::array({rd::entry_json(), rd::entry_array(), bad});

  auto from_value = deserialize_diagnostic_log_entry_list_value(batch);
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error().message, "missing field `category`");
  auto from_text = deserialize_diagnostic_log_entry_list(batch.dump());
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message.rfind("missing field `category` at line 1 column ", 0), 0u);

  auto good = deserialize_diagnostic_log_entry_list(Json::array({rd::entry_json(), rd::entry_array()}).dump());
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->size(), 2u);
  // White space around and inside the brackets is allowed, and an empty batch is a success with no
  // entries.
  auto empty = deserialize_diagnostic_log_entry_list(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  struct Case {
    std::string text;
    std::string message;
  };
  // In "[{}" the empty object lacks every field, yet the expected error is the end of the text
  // inside the list. The x of "[] x" stands in column 4, and the 1 of "[1]" in column 2.
  const std::vector<Case> refused = {
      {"[] x", "trailing characters at line 1 column 4"},
      {"[{}", "EOF while parsing a list at line 1 column 3"},
      {"[1]", "invalid type: integer `1`, expected struct DiagnosticLogEntry at line 1 column 2"},
  };
  for (const auto& c : refused) {
    auto result = deserialize_diagnostic_log_entry_list(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }
  EXPECT_EQ(deserialize_diagnostic_log_entry_list(R"({"a":1})").error().message.rfind(
                "invalid type: map, expected a sequence", 0),
            0u);
  // The same kind of refusal as for "[1]" above, but decoded from a value, so no position follows.
  EXPECT_EQ(deserialize_diagnostic_log_entry_list_value(Json::array({nullptr})).error().message,
            "invalid type: null, expected struct DiagnosticLogEntry");
}

TEST(DiagnosticRecordBatch, ValueFormKeepsTheLastOfARepeatedKey) {
  // A value read from text keeps the last of two `event` members; only a
  // batch decoded from text refuses the repetition.
  Json entry = rd::entry_json();
  entry.erase("event");
  std::string text = entry.dump();
  text.pop_back();
  text += R"(,"event":"first","event":"second"})";
  // nlohmann::json keeps the last of two equal keys while parsing, so the repetition is already
  // gone when the decoder sees the value.
  auto decoded = deserialize_diagnostic_log_entry_list_value(Json::array({nlohmann::json::parse(text)}));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->front().event, "second");
  EXPECT_EQ(deserialize_diagnostic_log_entry_list("[" + text + "]").error().message.rfind("duplicate field `event`", 0),
            0u);
}

TEST(DiagnosticRecordBatch, AtMost127OpenArraysAndObjects) {
  // The batch array and the entry object count two of the 127.
  EXPECT_TRUE(deserialize_diagnostic_log_entry_list(rd::batch_with_payload_depth(125)));
  // One level deeper than the batch above: 2 + 125 = 127 is accepted, and 2 + 126 = 128 is
  // refused.
  auto refused = deserialize_diagnostic_log_entry_list(rd::batch_with_payload_depth(126));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("recursion limit exceeded at line 1 column ", 0), 0u)
      << refused.error().message;
}

TEST(DiagnosticRecordEncode, AllSeventeenKeysCompactInDeclarationOrder) {
  auto entry = deserialize_diagnostic_log_entry_map(rd::entry_json());
  ASSERT_TRUE(entry);
  // Holds a quote, a line break and the two UTF-8 bytes of é. The first two must be escaped in the
  // output, while é is written as it is.
  entry->ts = "t\"\n\xC3\xA9";
  // The prefix shows that encoding appends to the string and does not clear it.
  std::string out = "prefix:";
  serialize_diagnostic_log_entry(*entry, out);
  EXPECT_EQ(out,
            "prefix:"
            R"({"schemaVersion":1,"ts":"t\"\né","seq":7,"sessionId":"s1","traceId":"t1","parentTraceId":null,)"
            R"("workflow":"wf","listingId":"L1","runId":null,"sourceKind":null,"fieldPath":null,"route":"/r",)"
            R"("appVersion":"1.0","scope":"ui","event":"click","category":"input",)"
            R"("payload":{"a":{"c":3,"d":2},"b":1}})");

  std::string list;
  serialize_diagnostic_log_entry_list({}, list);
  EXPECT_EQ(list, "[]");
  // Appended behind the "[]" of the empty list, which is why the text starts with "[][{". The same
  // entry appears twice, so the list also needs a separator.
  serialize_diagnostic_log_entry_list({*entry, *entry}, list);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 0);
  EXPECT_EQ(list.substr(0, 4), "[][{");
  EXPECT_EQ(list.back(), ']');

  // Keys are sorted in the payload text, and a number read as floating point stays one: 1e2 is
  // written as 100.0 and not as 100.
  EXPECT_EQ(diagnostic_payload_text(Json::parse(R"({"z":[1e2,1.5],"a":null})")), R"({"a":null,"z":[100.0,1.5]})");
}

// The result is the position in declaration order, counted from 0. A key that matches no field
// gives the number of fields: 17 for an entry, whose last index is 16, and 6 for the start input,
// whose last index is 5.
TEST(DiagnosticRecordFields, KeysAreMatchedExactly) {
  EXPECT_EQ(identify_diagnostic_log_entry_field("schemaVersion"), 0u);
  EXPECT_EQ(identify_diagnostic_log_entry_field("route"), 11u);
  EXPECT_EQ(identify_diagnostic_log_entry_field("payload"), 16u);
  EXPECT_EQ(identify_diagnostic_log_entry_field("session_id"), 17u);
  EXPECT_EQ(identify_diagnostic_log_entry_field("SessionId"), 17u);
  EXPECT_EQ(identify_diagnostic_log_session_start_input_field("options"), 5u);
  EXPECT_EQ(identify_diagnostic_log_session_start_input_field("id"), 6u);
  EXPECT_EQ(diagnostic_log_entry_expecting(), "struct DiagnosticLogEntry");
}

TEST(DiagnosticRecordRow, WrittenRowReadsBackAsTheSameEntry) {
  kerbonix::testing::TempDir dir;
  auto pool = open_diagnostics_database(dir.path());
  ASSERT_TRUE(pool) << pool.error().message;
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn);
  // The entry used below belongs to session "s1", so that session is stored first.
  ASSERT_TRUE((*conn)->execute("INSERT INTO diagnostic_log_sessions VALUES ('s1', 't', NULL, '1', NULL, '[]', "
                               "'{}', 'c', 'u')"));
  auto entry = deserialize_diagnostic_log_entry_map(rd::entry_json());
  ASSERT_TRUE(entry);
  // Eighteen placeholders: the seventeen fields of an entry and the write time. Their order must
  // agree with the column constant and with the bind function.
  auto statement = (*conn)->prepare("INSERT INTO diagnostic_log_events (" +
                                    std::string(kDiagnosticLogEntryInsertColumns) +
                                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                                    "?17, ?18)");
  ASSERT_TRUE(statement) << statement.error().message;
  auto bound = bind_diagnostic_log_entry_row(*statement, "s1", *entry, "2026-02-02T00:00:00+00:00");
  ASSERT_TRUE(bound) << bound.error().message;
  ASSERT_TRUE(statement->step());

  auto stored = (*conn)->query_one(
      "SELECT payload_json, created_at, parent_trace_id IS NULL AS no_parent FROM diagnostic_log_events");
  // Two checks in one: the query has succeeded, and it has found a row.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->get_text(0), R"({"a":{"c":3,"d":2},"b":1})");
  EXPECT_EQ((*stored)->get_text(1), "2026-02-02T00:00:00+00:00");
  // An absent optional field must be stored as NULL; an empty text would read back as a value and
  // not as absent.
  EXPECT_EQ((*stored)->get_int(2), 1);

  auto rows = (*conn)->query("SELECT " + std::string(kDiagnosticLogEntrySelectColumns) + " FROM diagnostic_log_events");
  ASSERT_TRUE(rows);
  auto read = decode_diagnostic_log_entry_rows_lenient(*rows);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 1u);
  // Compares every field, including the payload after its way through text.
  EXPECT_EQ(read->front(), *entry);
}

TEST(DiagnosticRecordRow, LenientReadingOfStoredRows) {
  // No table is needed: the rows below are selected from constants, which can put any type into
  // any column.
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  // The seventeen columns with the given replacements of their values.
  auto row_with = [&](const std::string& payload, const std::string& ts, const std::string& listing) {
    auto rows = conn->query("SELECT " + payload +
                            " AS payload_json, 1 AS schema_version, " + ts + " AS ts, 3 AS seq, 's' AS session_id, "
                            "'t' AS trace_id, NULL AS parent_trace_id, 'w' AS workflow, " +
                            listing + " AS listing_id, NULL AS run_id, NULL AS source_kind, NULL AS field_path, "
                            "NULL AS route, 'v' AS app_version, 'sc' AS scope, 'ev' AS event, 'cat' AS category");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<db::Row>{};
  };

  // The arguments are SQL expressions, so '{' in quotes is a text and a bare 7 an integer. The
  // listing id is therefore of the wrong type, and the reader drops it without failing the row.
  auto legacy = decode_diagnostic_log_entry_rows_lenient(row_with("'{'", "'ts'", "7"));
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_TRUE(legacy->front().payload.is_null());    // not JSON: no payload
  EXPECT_FALSE(legacy->front().listing_id);          // not text: absent
  EXPECT_EQ(legacy->front().seq, 3);

  // 128 nested arrays are one more than the 127 levels allowed, so this payload counts as
  // unreadable and becomes null; the row itself is still returned.
  auto deep = decode_diagnostic_log_entry_row_lenient(
      row_with("'" + std::string(128, '[') + std::string(128, ']') + "'", "'ts'", "NULL").front());
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->payload.is_null());

  // Leniency ends at required columns: a timestamp that is not text fails the whole reading, with
  // both types named in the error.
  auto bad_ts = decode_diagnostic_log_entry_rows_lenient(row_with("'{}'", "5", "NULL"));
  ASSERT_FALSE(bad_ts);
  EXPECT_EQ(bad_ts.error().message, "error occurred while decoding column \"ts\": expected TEXT, found INTEGER");
  // The payload column is read first, so it decides between two bad columns.
  auto both = decode_diagnostic_log_entry_rows_lenient(row_with("NULL", "NULL", "NULL"));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "error occurred while decoding column \"payload_json\": unexpected null value");
}

// ---- the start input and the event query ----

TEST(DiagnosticRecordStartInput, FormsAndRefusals) {
  const Json object = Json::parse(
      R"({"sessionId":"s","startedAt":"a","appVersion":"v","categories":["x","y"],"options":{"b":1,"a":2}})");
  auto from_object = decode_diagnostic_log_session_start_input_argument(object);
  ASSERT_TRUE(from_object) << from_object.error().message;
  // The object has no route at all, while the array below has to hold null in its place. Both must
  // decode to an absent route.
  EXPECT_FALSE(from_object->route);
  EXPECT_EQ(from_object->options.dump(), R"({"a":2,"b":1})");
  auto from_array =
      decode_diagnostic_log_session_start_input_argument(Json::parse(R"(["s","a","v",null,["x","y"],{"a":2,"b":1}])"));
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_object, *from_array);

  struct Case {
    const char* input;
    const char* message;
  };
  // The input with options set to null still fails, but on sessionId, so a null there counts as
  // present. A wrong element inside categories is reported by its own type. The arrays with 5 and
  // 7 values lie on either side of the 6 required.
  const std::vector<Case> cases = {
      {R"({"sessionId":"s","startedAt":"a","appVersion":"v","categories":[]})", "missing field `options`"},
      {R"({"options":null})", "missing field `sessionId`"},
      {R"({"sessionId":"s","startedAt":"a","appVersion":"v","categories":"x","options":1})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"sessionId":"s","startedAt":"a","appVersion":"v","categories":["x",2],"options":1})",
       "invalid type: integer `2`, expected a string"},
      {R"(["s","a","v",null,["x"]])", "invalid length 5, expected struct DiagnosticLogSessionStartInput with 6 elements"},
      {R"(["s","a","v",null,[],1,2])", "invalid length 7, expected fewer elements in array"},
      {R"("s")", "invalid type: string \"s\", expected struct DiagnosticLogSessionStartInput"},
  };
  for (const auto& c : cases) {
    auto result = decode_diagnostic_log_session_start_input_argument(Json::parse(c.input));
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().message, c.message) << c.input;
  }
}

TEST(DiagnosticRecordEventQuery, FormsAndRefusals) {
  // The unknown key "other" is ignored, and an offset of null means the same as leaving it out.
  auto from_object = decode_diagnostic_log_event_query_argument(
      Json::parse(R"({"sessionId":"s","toTs":"z","limit":5,"offset":null,"other":1})"));
  ASSERT_TRUE(from_object) << from_object.error().message;
  EXPECT_EQ(from_object->session_id, "s");
  EXPECT_EQ(from_object->to_ts, "z");
  EXPECT_EQ(from_object->limit, 5);
  EXPECT_FALSE(from_object->offset);
  EXPECT_FALSE(from_object->event);
  // All twelve places must be filled: the session comes first, eight nulls follow, then the upper
  // time bound, the limit and the offset.
  auto from_array = decode_diagnostic_log_event_query_argument(
      Json::parse(R"(["s",null,null,null,null,null,null,null,null,"z",5,null])"));
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_object, *from_array);

  struct Case {
    const char* query;
    const char* message;
  };
  // In an object any field may be left out, but an array of two values is refused for its length
  // even though both are null. The limit and offset are held to the same i64 rules as the numbers
  // of an entry.
  const std::vector<Case> cases = {
      {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"offset":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"event":3})", "invalid type: integer `3`, expected a string"},
      {R"([null,null])", "invalid length 2, expected struct DiagnosticLogEventQuery with 12 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct DiagnosticLogEventQuery"},
  };
  for (const auto& c : cases) {
    auto result = decode_diagnostic_log_event_query_argument(Json::parse(c.query));
    ASSERT_FALSE(result) << c.query;
    EXPECT_EQ(result.error().message, c.message) << c.query;
  }
}

}  // namespace kerbonix::diagnostic_log
