/*
 * Checks that clearing diagnostic logs removes exactly the rows it should from four tables:
 * sessions, events, attributes and flow steps. Each test seeds sessions of a known shape, runs a
 * clear through the command or the function, and compares row counts per session with an expected
 * list. Since a cleared session has no line in the counts at all, both leftovers and rows wrongly
 * removed show up. Further tests cover rollback after a failed delete, waiting for another writer,
 * and refusal by environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/sqlite.hpp"
#include "diagnostic_log/clears.hpp"
#include "services/app_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace clears_test_detail {

// An ASSERT in a helper leaves the helper alone, not its caller. Called from SetUp, a failure
// still keeps the test body from running; called from a test, it marks the test as failed but lets
// it go on.
void run_sql(db::Pool& pool, const std::string& sql) {
  auto conn = pool.acquire();
  ASSERT_TRUE(conn) << conn.error().message;
  auto done = (*conn)->exec(sql);
  ASSERT_TRUE(done) << done.error().message;
}

// Errors come back as a line of the result, because a function that returns a value cannot use
// ASSERT. A failed query then shows up as a mismatch that carries its message.
std::vector<std::string> lines_of(db::Pool& pool, const std::string& sql) {
  std::vector<std::string> out;
  auto conn = pool.acquire();
  if (!conn) return {"error: " + conn.error().message};
  auto rows = (*conn)->query(sql);
  if (!rows) return {"error: " + rows.error().message};
  for (const auto& row : *rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row.get_text(i);
    out.push_back(line);
  }
  return out;
}

// A session with two events, each with one attribute row and one flow step.
std::string session_rows(std::string_view id) {
  std::string session;  // as an SQL literal's content
  // Doubles each quote, as SQL literals require: a' OR '1'='1 becomes a'' OR ''1''=''1 and is
  // stored as the original text.
  for (char c : id) session += c == '\'' ? std::string("''") : std::string(1, c);
  std::string sql = fmt::format(
      "INSERT INTO diagnostic_log_sessions VALUES ('{0}', '2026-01-01T00:00:00Z', NULL, '1', NULL, '[]', '{{}}', "
      "'t', 't');",
      session);
  for (int seq = 1; seq <= 2; ++seq) {
    // Seq also serves as the last digit of the second, which works for one-digit numbers: seq 2
    // gives 00:00:02Z. Every statement ends in a semicolon, so the texts of several sessions can
    // be joined.
    sql += fmt::format(
        "INSERT INTO diagnostic_log_events VALUES ('{0}', {1}, '2026-01-01T00:00:0{1}Z', 1, 'tr', NULL, 'wf', NULL, "
        "NULL, NULL, NULL, NULL, '1', 'ui', 'e', 'c', '{{}}', 't');"
        "INSERT INTO diagnostic_log_event_attributes (session_id, seq, attribute_path, attribute_name, value_type, "
        "value_text, ts, event, category, created_at) VALUES ('{0}', {1}, 'p', 'p', 'text', 'v', 'ts', 'e', 'c', 't');"
        "INSERT INTO diagnostic_log_flow_steps (session_id, seq, flow_id, workflow, phase, ts, event, category, "
        "created_at) VALUES ('{0}', {1}, 'f', 'wf', 'ph', 'ts', 'e', 'c', 't');",
        session, seq);
  }
  return sql;
}

// Rows per session in each of the four tables, "table|session|count".
std::vector<std::string> counts(db::Pool& pool) {
  // The final ORDER BY sorts the whole union, so the lines come as attr, event, flow, session and
  // then by id. GROUP BY yields nothing for a session without rows, so emptied tables give an
  // empty list.
  return lines_of(pool,
                  "SELECT 'flow', session_id, count(*) FROM diagnostic_log_flow_steps GROUP BY session_id "
                  "UNION ALL SELECT 'attr', session_id, count(*) FROM diagnostic_log_event_attributes GROUP BY "
                  "session_id UNION ALL SELECT 'event', session_id, count(*) FROM diagnostic_log_events GROUP BY "
                  "session_id UNION ALL SELECT 'session', id, count(*) FROM diagnostic_log_sessions GROUP BY id "
                  "ORDER BY 1, 2");
}

// Builds what counts() returns when the named sessions are untouched: for "b" that is attr|b|2,
// event|b|2, flow|b|2 and session|b|1. The ids must be given in sorted order, because the lists
// are compared line by line.
std::vector<std::string> whole(std::initializer_list<std::string_view> sessions) {
  std::vector<std::string> out;
  for (std::string_view table : {"attr", "event", "flow"}) {
    for (std::string_view s : sessions) out.push_back(fmt::format("{}|{}|2", table, s));
  }
  for (std::string_view s : sessions) out.push_back(fmt::format("session|{}|1", s));
  return out;
}

// Runs the clears inside a complete app in the "test" environment, with three sessions and an
// extra meta row, "kept", that no clear may remove.
class DiagnosticQueryClear : public ::testing::Test {
 protected:
  void SetUp() override {
    // The marker of a finished attribute index keeps the start-up maintenance
    // from rewriting the hand-made attribute rows.
    run_sql(pool(), "INSERT OR REPLACE INTO diagnostic_log_meta VALUES ('event_attribute_extractor_version', '3', "
                    "'t'); INSERT OR REPLACE INTO diagnostic_log_meta VALUES ('kept', 'yes', 't');");
    // The third id is chosen to be harmful if pasted into a statement: WHERE id = 'a' OR '1'='1'
    // would match every row.
    run_sql(pool(), session_rows("a") + session_rows("b") + session_rows("a' OR '1'='1"));
  }
  db::Pool& pool() { return *app_.state().diagnostics_db; }
  std::vector<std::string> meta() { return lines_of(pool(), "SELECT key, value FROM diagnostic_log_meta ORDER BY key"); }

  // Comes before app_ so that the environment is set when the app is built and restored after the
  // app is gone.
  kerbonix::testing::ScopedEnvironment env_{"test"};
  kerbonix::testing::TempApp app_;
};

TEST_F(DiagnosticQueryClear, ClearingOneSessionLeavesTheOthersWhole) {
  const auto meta_before = meta();
  auto cleared = app_.invoke("clear_diagnostic_log_session", Json{{"sessionId", "a"}});
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(cleared->is_null());
  // The id with the quotes starts with "a" and sorts before "b", hence this order. It also shows
  // that "a" is matched as a whole and not as a prefix.
  EXPECT_EQ(counts(pool()), whole({"a' OR '1'='1", "b"}));
  EXPECT_EQ(meta(), meta_before);

  // The quoted id is a value, not statement text: it takes only its own rows.
  ASSERT_TRUE(app_.invoke("clear_diagnostic_log_session", Json{{"sessionId", "a' OR '1'='1"}}));
  EXPECT_EQ(counts(pool()), whole({"b"}));
}

TEST_F(DiagnosticQueryClear, IdsThatNameNoSessionRemoveNothing) {
  // Each id is close to a real one: spaces are not trimmed, case is not folded, and % is no
  // wildcard. A clear that matches nothing still counts as a success.
  for (const char* id : {"", "zzz", " a", "a ", "A", "%", "b%"}) {
    auto cleared = app_.invoke("clear_diagnostic_log_session", Json{{"sessionId", id}});
    ASSERT_TRUE(cleared) << id << ": " << cleared.error().message;
    EXPECT_EQ(counts(pool()), whole({"a", "a' OR '1'='1", "b"})) << "id \"" << id << "\"";
  }
}

TEST_F(DiagnosticQueryClear, ClearAllEmptiesTheFourTablesAndKeepsTheMetaRows) {
  const auto meta_before = meta();
  auto cleared = app_.invoke("clear_all_diagnostic_logs", Json::object());
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(cleared->is_null());
  EXPECT_EQ(counts(pool()), std::vector<std::string>{});
  EXPECT_EQ(meta(), meta_before);

  // A second clear finds empty tables and must succeed just the same.
  auto again = app_.invoke("clear_all_diagnostic_logs", Json::object());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->is_null());
}

TEST_F(DiagnosticQueryClear, AFailedDeleteUndoesTheWholeClear) {
  // The event delete is the third of four; the flow steps and attributes
  // already deleted before it must come back with the rollback.
  run_sql(pool(), "CREATE TRIGGER keep_events BEFORE DELETE ON diagnostic_log_events BEGIN "
                  "SELECT RAISE(ABORT, 'events are kept'); END");
  const auto before = counts(pool());
  // Both calls get the same arguments; clearing everything works without a sessionId and is not
  // troubled by one. As the first call must leave the counts unchanged, the second starts from the
  // same rows.
  for (auto* call : {"clear_diagnostic_log_session", "clear_all_diagnostic_logs"}) {
    auto cleared = app_.invoke(call, Json{{"sessionId", "a"}});
    ASSERT_FALSE(cleared) << call;
    EXPECT_NE(cleared.error().message.find("events are kept"), std::string::npos) << cleared.error().message;
    EXPECT_EQ(counts(pool()), before) << call;
  }
}

TEST_F(DiagnosticQueryClear, AClearWaitsForAWriterOnAnotherConnection) {
  auto other = db::Connection::open(pool().path(), db::OpenOptions{});
  ASSERT_TRUE(other) << other.error().message;
  // Takes the write lock at once; the delete matches no row, so the transaction is open without
  // having changed anything yet.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; DELETE FROM diagnostic_log_sessions WHERE id = 'nobody'"));
  // Adds session "c" and commits about 200 ms later. Until then the clear below cannot get the
  // write lock.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)other->exec(session_rows("c") + "COMMIT");
  });
  auto cleared = clear_diagnostic_log_session(pool(), "b");
  // Joined before the assertion, since returning from the test with a joinable thread would end
  // the process.
  writer.join();
  ASSERT_TRUE(cleared) << cleared.error().message;
  // "b" is gone and "c" is complete, so neither writer undid the work of the other.
  EXPECT_EQ(counts(pool()), whole({"a", "a' OR '1'='1", "c"}));
}

TEST(DiagnosticQueryClearRefusal, OutsideDevAndTestNothingIsCleared) {
  kerbonix::testing::TempApp app;
  db::Pool& pool = *app.state().diagnostics_db;
  run_sql(pool, session_rows("a"));
  const auto before = counts(pool);
  // The null entry stands for an unset variable and needs the cast to give the list one element
  // type. "Test" shows that case matters.
  for (const char* env : {static_cast<const char*>(nullptr), "Test", "prod", ""}) {
    kerbonix::testing::ScopedEnvironment scoped(env);
    const std::string label = env ? env : "(unset)";
    // The session named here exists, so a clear that was carried out by mistake would change the
    // counts compared at the end.
    for (auto [call, args] : {std::pair{"clear_diagnostic_log_session", Json{{"sessionId", "a"}}},
                              std::pair{"clear_all_diagnostic_logs", Json::object()}}) {
      auto refused = app.invoke(call, args);
      ASSERT_FALSE(refused) << label << " " << call;
      EXPECT_EQ(refused.error().message, "Dev tools are disabled in release builds.") << label << " " << call;
    }
    // A malformed call is refused for its arguments before the environment is looked at.
    for (const Json& args : {Json::object(), Json{{"sessionId", nullptr}}, Json{{"sessionId", 7}}}) {
      // Covers a sessionId that is absent, null or a number. The message must name the argument
      // and say nothing of the environment.
      auto refused = app.invoke("clear_diagnostic_log_session", args);
      ASSERT_FALSE(refused) << args.dump();
      EXPECT_NE(refused.error().message.find("sessionId"), std::string::npos) << refused.error().message;
      EXPECT_EQ(refused.error().message.find("Dev tools"), std::string::npos) << refused.error().message;
    }
  }
  EXPECT_EQ(counts(pool), before);
}

}  // namespace clears_test_detail
}  // namespace kerbonix::diagnostic_log
