/*
 * Drives the session commands (start, stop, list and storage status) through the app's invoke and
 * checks both the JSON replies and the rows left in the diagnostics database. TestRun bundles an
 * app in the "test" environment with helpers that run SQL directly on that database, which lets
 * tests plant events, old timestamps or malformed rows that the commands then have to read. The
 * last test runs the same four commands in other environments, where each must be refused without
 * writing a session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace sessions_test_detail {

// Kept in one place because it is compared both ways: valid calls must get exactly this text, and
// malformed ones must get something else.
constexpr const char* kRefusal = "Dev tools are disabled in release builds.";

// A started app in a test run.
struct TestRun {
  // Declared before app so that the variable is set when the app is constructed and restored only
  // after it is gone.
  kerbonix::testing::ScopedEnvironment env{"test"};
  kerbonix::testing::TempApp app;

  db::Pool& diagnostics() { return *app.state().diagnostics_db; }

  // Wraps the input under the "input" key the command expects. A refusal is recorded as a failure
  // and an empty Json is returned, so the calling test keeps running.
  Json start(Json input) {
    auto answer = app.invoke("start_diagnostic_log_session", Json{{"input", std::move(input)}});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : Json();
  }

  void exec(const std::string& sql) {
    auto done = db::pool_execute(diagnostics(), sql);
    ASSERT_TRUE(done) << done.error().message;
  }

  std::string text(const std::string& sql) {
    auto row = db::pool_query_one(diagnostics(), sql);
    EXPECT_TRUE(row && *row);
    return row && *row ? (*row)->get_text(0) : std::string("<none>");
  }

  // Seqs start at 0 on every call, so a second call for the same session would repeat them. The
  // session id is pasted into the SQL, so it must not contain a quote.
  void add_events(const std::string& session, int count) {
    for (int seq = 0; seq < count; ++seq) {
      exec("INSERT INTO diagnostic_log_events (session_id, seq, ts, schema_version, trace_id, workflow, app_version, "
           "scope, event, category, payload_json, created_at) VALUES ('" +
           session + "', " + std::to_string(seq) + ", 't', 1, 'tr', 'w', 'v', 's', 'e', 'c', 'null', 'x')");
    }
  }
};

// The option keys are out of order at both depths, zeta before alpha and y before x, so sorted
// output can be told from output that was merely copied. No route is given, which makes it null in
// the summary.
Json input_for(const std::string& id, const std::string& started_at) {
  return Json{{"sessionId", id}, {"startedAt", started_at}, {"appVersion", "1.2.3"},
              {"categories", Json::array({"net", "ui"})}, {"options", Json{{"zeta", 1}, {"alpha", Json{{"y", 2}, {"x", 1}}}}}};
}

// Accepts UTC written as +00:00 with no fraction or with 3, 6 or 9 digits. Times ending in "Z", as
// the tests send them, don't match, so a time passed through from the input can't be taken for one
// made by the backend.
bool is_backend_time(const std::string& text) {
  static const std::regex kForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  return std::regex_match(text, kForm);
}

std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const auto& session : list) ids.push_back(session["id"].get<std::string>());
  return ids;
}

}  // namespace sessions_test_detail

namespace sd = sessions_test_detail;

TEST(DiagnosticRecordSessions, StartCreatesARecordingSession) {
  sd::TestRun run;
  const Json summary = run.start(sd::input_for("s1", "2026-03-01T10:00:00.000Z"));
  EXPECT_EQ(summary["id"], "s1");
  EXPECT_EQ(summary["startedAt"], "2026-03-01T10:00:00.000Z");
  EXPECT_TRUE(summary["stoppedAt"].is_null());
  EXPECT_TRUE(summary["route"].is_null());
  EXPECT_EQ(summary["eventCount"], 0);
  // A new session gets one timestamp for both columns; a restart later moves only updatedAt.
  EXPECT_EQ(summary["createdAt"], summary["updatedAt"]);
  EXPECT_TRUE(sd::is_backend_time(summary["createdAt"].get<std::string>())) << summary["createdAt"];
  // The ten keys in their order; options sorted by key at every depth.
  EXPECT_EQ(summary.dump().substr(0, 7), R"({"id":")");
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "startedAt", "stoppedAt", "appVersion", "route", "categories",
                                            "options", "eventCount", "createdAt", "updatedAt"}));
  // The sorting is already in the stored text, not just in the reply.
  EXPECT_EQ(run.text("SELECT options_json FROM diagnostic_log_sessions"), R"({"alpha":{"x":1,"y":2},"zeta":1})");
  EXPECT_EQ(run.text("SELECT categories_json FROM diagnostic_log_sessions"), R"(["net","ui"])");
  EXPECT_EQ(summary["options"].dump(), R"({"alpha":{"x":1,"y":2},"zeta":1})");

  // The array form, an empty id, empty categories and null options.
  const Json other = run.start(Json::array({"", "b", "v", "/route", Json::array(), nullptr}));
  EXPECT_EQ(other["id"], "");
  EXPECT_EQ(other["route"], "/route");
  EXPECT_EQ(other["categories"], Json::array());
  EXPECT_TRUE(other["options"].is_null());
  // Null options are stored as the JSON text "null", not as an SQL NULL: in SQLite, joining a NULL
  // with || would make the whole result NULL.
  EXPECT_EQ(run.text("SELECT options_json || categories_json FROM diagnostic_log_sessions WHERE id = ''"), "null[]");
}

TEST(DiagnosticRecordSessions, StartArgumentReadFromTextRefusesARepeatedKey) {
  sd::TestRun run;
  // The arguments go in as raw text because a Json object holds one value per key and so could not
  // carry sessionId twice.
  auto answer = run.app.invoke("start_diagnostic_log_session",
                               std::string_view(R"({"input":{"sessionId":"a","sessionId":"b","startedAt":"t",)"
                                                R"("appVersion":"v","categories":[],"options":{}}})"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message.rfind(
                "invalid args `input` for command `start_diagnostic_log_session`: duplicate field `sessionId`", 0),
            0u)
      << answer.error().message;
  // The refusal comes before any write, so neither "a" nor "b" was created.
  EXPECT_EQ(run.text("SELECT COUNT(*) FROM diagnostic_log_sessions"), "0");
}

TEST(DiagnosticRecordSessions, RestartKeepsIdCreationAndEvents) {
  sd::TestRun run;
  run.start(sd::input_for("s1", "a"));
  run.add_events("s1", 3);
  // Stopping first gives the restart a stop time to clear.
  ASSERT_TRUE(run.app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "s1"}, {"stoppedAt", "z"}}));
  // Plants a marker in both columns, so that a kept value and a refreshed one differ even when the
  // test runs within a single clock tick. Afterwards createdAt must still be "first" and updatedAt
  // a real time.
  run.exec("UPDATE diagnostic_log_sessions SET created_at = 'first', updated_at = 'first'");

  Json again = sd::input_for("s1", "b");
  again["appVersion"] = "2.0";
  again["route"] = "/new";
  again["categories"] = Json::array({"db"});
  // Options may be any JSON value; a bare number is stored and returned as it is.
  again["options"] = 5;
  const Json summary = run.start(again);
  EXPECT_TRUE(summary["stoppedAt"].is_null());
  EXPECT_EQ(summary["startedAt"], "b");
  EXPECT_EQ(summary["appVersion"], "2.0");
  EXPECT_EQ(summary["route"], "/new");
  EXPECT_EQ(summary["categories"], Json::array({"db"}));
  EXPECT_EQ(summary["options"], 5);
  EXPECT_EQ(summary["eventCount"], 3);
  EXPECT_EQ(summary["createdAt"], "first");
  EXPECT_TRUE(sd::is_backend_time(summary["updatedAt"].get<std::string>()));
}

TEST(DiagnosticRecordSessions, StopTimes) {
  sd::TestRun run;
  run.start(sd::input_for("s1", "a"));

  // A null stop time means now, and the same instant is written to updatedAt.
  auto now_stop = run.app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "s1"}, {"stoppedAt", nullptr}});
  ASSERT_TRUE(now_stop) << now_stop.error().message;
  EXPECT_TRUE(sd::is_backend_time((*now_stop)["stoppedAt"].get<std::string>()));
  EXPECT_EQ((*now_stop)["stoppedAt"], (*now_stop)["updatedAt"]);

  // An empty string is not treated as absent: it is stored as the stop time and copied to
  // updatedAt.
  auto empty_stop = run.app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "s1"}, {"stoppedAt", ""}});
  ASSERT_TRUE(empty_stop);
  EXPECT_EQ((*empty_stop)["stoppedAt"], "");
  EXPECT_EQ((*empty_stop)["updatedAt"], "");

  // A session that has already stopped can be stopped again, and the newer time replaces the old
  // one.
  auto second = run.app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "s1"}, {"stoppedAt", "later"}});
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["stoppedAt"], "later");

  // Stopping an unknown id reports the missing row and doesn't create a session, so the count
  // stays at 1.
  auto unknown = run.app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(run.text("SELECT COUNT(*) FROM diagnostic_log_sessions"), "1");
}

TEST(DiagnosticRecordSessions, ListPagesNewestFirst) {
  sd::TestRun run;
  auto list = [&](const Json& args) {
    auto answer = run.app.invoke("list_diagnostic_log_sessions", args);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : Json::array();
  };
  EXPECT_EQ(list(Json::object()), Json::array());
  // Created in an order that differs from their start times, so the expected new, mid, old can
  // come only from sorting by startedAt.
  run.start(sd::input_for("old", "2026-01-01T00:00:00Z"));
  run.start(sd::input_for("new", "2026-03-01T00:00:00Z"));
  run.start(sd::input_for("mid", "2026-02-01T00:00:00Z"));
  run.add_events("mid", 2);

  const Json all = list(Json::object());
  EXPECT_EQ(sd::ids_of(all), (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ(all[1]["eventCount"], 2);

  struct Case {
    Json args;
    std::vector<std::string> ids;
  };
  // A limit below 1 becomes 1 and a negative offset becomes 0, while null counts as absent. Limit
  // 2 with offset 1 skips "new" and returns the other two.
  const std::vector<Case> cases = {
      {Json{{"limit", 0}}, {"new"}},
      {Json{{"limit", -5}}, {"new"}},
      {Json{{"limit", 2}, {"offset", 1}}, {"mid", "old"}},
      {Json{{"offset", -3}}, {"new", "mid", "old"}},
      {Json{{"offset", 3}}, {}},
      {Json{{"limit", nullptr}, {"offset", nullptr}}, {"new", "mid", "old"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sd::ids_of(list(c.args)), c.ids) << c.args.dump();

  // A fraction is refused rather than rounded to a whole limit.
  auto fraction = run.app.invoke("list_diagnostic_log_sessions", Json{{"limit", 2.5}});
  ASSERT_FALSE(fraction);
  EXPECT_EQ(fraction.error().message,
            "invalid args `limit` for command `list_diagnostic_log_sessions`: invalid type: floating point `2.5`, "
            "expected i64");
}

TEST(DiagnosticRecordSessions, PageSizeDefaultsAndCeiling) {
  sd::TestRun run;
  // Makes 501 sessions, one more than the largest page, so the ceiling of 500 is visible and a
  // single row is left for offset 500.
  run.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
      "INSERT INTO diagnostic_log_sessions SELECT printf('s%03d', i), printf('%03d', i), NULL, 'v', NULL, '[]', "
      "'{}', 'c', 'u' FROM n");
  auto page = [&](const Json& args) {
    auto answer = run.app.invoke("list_diagnostic_log_sessions", args);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? answer->size() : 0u;
  };
  EXPECT_EQ(page(Json::object()), 50u);
  EXPECT_EQ(page(Json{{"limit", 10000}}), 500u);
  EXPECT_EQ(page(Json{{"limit", 500}, {"offset", 500}}), 1u);
}

TEST(DiagnosticRecordSessions, StoredRowsReadLeniently) {
  sd::TestRun run;
  // The X'..' literals put bytes in the stop time and the route, and the categories are not valid
  // JSON. All three are optional to the reader and come back as null, while the options still
  // parse and are sorted by key on the way out.
  run.exec("INSERT INTO diagnostic_log_sessions VALUES ('odd', 'a', X'31', 'v', X'00', 'not json', '{\"b\":1, \"a\":2}', "
           "'c', 'u')");
  auto list = run.app.invoke("list_diagnostic_log_sessions", Json::object());
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  const Json& odd = (*list)[0];
  EXPECT_TRUE(odd["categories"].is_null());
  EXPECT_EQ(odd["options"].dump(), R"({"a":2,"b":1})");
  EXPECT_TRUE(odd["stoppedAt"].is_null());  // bytes are not a stop time
  EXPECT_TRUE(odd["route"].is_null());

  // A required text that is not text fails the whole list.
  run.exec("INSERT INTO diagnostic_log_sessions VALUES ('bad', 'b', NULL, X'33', NULL, '[]', '{}', 'c', 'u')");
  // The readable "odd" row is not returned on its own: one row whose app_version is not text fails
  // the entire call, and the message names the column.
  auto refused = run.app.invoke("list_diagnostic_log_sessions", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "error occurred while decoding column \"app_version\": expected TEXT, found BLOB");
}

TEST(DiagnosticRecordStorage, CountsPathsAndLatestSession) {
  sd::TestRun run;
  auto status = run.app.invoke("get_diagnostic_log_storage_status", Json::object());
  ASSERT_TRUE(status) << status.error().message;
  const std::filesystem::path data = run.app.data_dir();
  // The data directory ends in the environment's name, "test" here, and both database paths are
  // expected inside it.
  EXPECT_EQ(data.filename(), "test");
  EXPECT_EQ((*status)["diagnosticsDbPath"], (data / "kerbonix-diagnostics.db").string());
  EXPECT_EQ((*status)["appDbPath"], (data / "kerbonix.db").string());
  EXPECT_EQ((*status)["diagnosticsDbExists"], true);
  EXPECT_EQ((*status)["appDbExists"], true);
  EXPECT_EQ((*status)["sessionCount"], 0);
  EXPECT_EQ((*status)["eventCount"], 0);
  EXPECT_TRUE((*status)["latestSession"].is_null());

  run.start(sd::input_for("a", "2026-01-01"));
  run.start(sd::input_for("b", "2026-02-01"));
  run.add_events("a", 2);
  run.add_events("b", 1);
  // Deletes the app database while the app is running. The next status must report it missing, so
  // the flag reflects the disk at the time of the call, while the counts still come from the
  // diagnostics database.
  std::filesystem::remove(data / "kerbonix.db");
  status = run.app.invoke("get_diagnostic_log_storage_status", Json::object());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ((*status)["appDbExists"], false);
  EXPECT_EQ((*status)["sessionCount"], 2);
  EXPECT_EQ((*status)["eventCount"], 3);
  EXPECT_EQ((*status)["latestSession"]["id"], "b");
  // The latest session carries its own count of 1, not the total of 3 reported beside it.
  EXPECT_EQ((*status)["latestSession"]["eventCount"], 1);
}

TEST(DiagnosticRecordCommands, RefusedOutsideADevelopmentOrTestRun) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"start_diagnostic_log_session", Json{{"input", sd::input_for("s", "a")}}},
      {"stop_diagnostic_log_session", Json{{"sessionId", "s"}}},
      {"list_diagnostic_log_sessions", Json::object()},
      {"get_diagnostic_log_storage_status", Json::object()},
  };
  // "Test" and "test " differ from the accepted name only by case or a trailing space and are
  // still refused, so the comparison is exact.
  for (const char* value : {static_cast<const char*>(nullptr), "Test", "test ", "release"}) {
    kerbonix::testing::ScopedEnvironment env(value);
    kerbonix::testing::TempApp app;
    for (const auto& [name, args] : calls) {
      auto answer = app.invoke(name, args);
      ASSERT_FALSE(answer) << name;
      EXPECT_EQ(answer.error().message, sd::kRefusal) << name << " with " << (value ? value : "(unset)");
    }
    // Looks at the table directly, since the list command is refused here too: the refused start
    // must not have stored its session.
    auto rows = db::pool_query_one(*app.state().diagnostics_db, "SELECT COUNT(*) FROM diagnostic_log_sessions");
    ASSERT_TRUE(rows && *rows);
    EXPECT_EQ((*rows)->get_int(0), 0);

    // Arguments are read first: a malformed call gets the argument message.
    Json no_options = sd::input_for("s", "a");
    // Only options is removed, so the message must name that field. It takes the place of the
    // environment refusal because arguments are decoded first.
    no_options.erase("options");
    auto malformed = app.invoke("start_diagnostic_log_session", Json{{"input", no_options}});
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().message,
              "invalid args `input` for command `start_diagnostic_log_session`: missing field `options`");
    auto wrong_type = app.invoke("stop_diagnostic_log_session", Json{{"sessionId", "s"}, {"stoppedAt", 5}});
    ASSERT_FALSE(wrong_type);
    EXPECT_NE(wrong_type.error().message, sd::kRefusal);
  }
}

}  // namespace kerbonix::diagnostic_log
