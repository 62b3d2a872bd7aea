/*
 * Runs the diagnostic event append against a real SQLite file, first through the store function
 * and the flow-step writers, then through the command that fronts them. The fixture opens one
 * database with an open, a stopped and a spare session; tests build entries from a sequence number
 * and a payload, store them, and read the tables back as text lines. Refusals are checked by
 * comparing snapshots taken before and after, and waiting on a lock by holding it on a second
 * connection. The command tests also need an environment value, because the command is refused
 * without the right one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "db_startup/startup_test_support.hpp"
#include "diagnostic_log/append.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/flow_steps.hpp"
#include "services/app_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace append_test_detail {

using db::testing::exec_unchecked;
using db::testing::lines;

// Builds an entry whose varying fields all follow from seq, so expected rows can be worked out by
// hand. Odd numbers get run id "run-1" and even ones none, which puts both a text and a NULL in
// the run_id column of nearly every batch. The payload has to be valid JSON, as Json::parse throws
// otherwise.
DiagnosticLogEntry entry(std::string_view session, std::int64_t seq, std::string_view payload) {
  DiagnosticLogEntry e;
  e.schema_version = 1;
  // The seconds wrap at 60: seq 61 gives 10:00:01 again. Past 59 the timestamps neither rise nor
  // stay unique, so rows have to be ordered by seq.
  e.ts = fmt::format("2026-05-17T10:00:{:02}.000Z", seq % 60);
  e.seq = seq;
  e.session_id = std::string(session);
  e.trace_id = fmt::format("trace-{}", seq);
  e.workflow = "listing_edit";
  e.listing_id = "listing-7";
  e.run_id = seq % 2 ? std::optional<std::string>("run-1") : std::nullopt;
  e.app_version = "2.0.3";
  e.scope = "ui";
  e.event = "field_changed";
  e.category = "automation";
  e.payload = Json::parse(payload);
  return e;
}

// Covers first up to, but not including, first + count: (session, 6, 5) gives seq 6 to 10, all
// with the same payload.
std::vector<DiagnosticLogEntry> entries(std::string_view session, std::int64_t first, std::int64_t count,
                                        std::string_view payload) {
  std::vector<DiagnosticLogEntry> out;
  for (std::int64_t seq = first; seq < first + count; ++seq) out.push_back(entry(session, seq, payload));
  return out;
}

// Mixes a nested flow step with two plain members. Of these, the tests expect a flow-step row from
// flowStep and one attribute row from status; durationMs yields no attribute.
constexpr std::string_view kFlowPayload =
    R"({"flowStep":{"flowId":"f-1","phase":"apply","entityIndex":"3"},"durationMs":12,"status":"ok"})";

// Inserts by column position, so the nine values must keep the order of the table's columns. The
// id is pasted into the statement as it is and must not contain a quote; '{{}}' reaches SQLite as
// '{}'.
void add_session(const std::filesystem::path& file, std::string_view id, bool stopped) {
  exec_unchecked(file, fmt::format("INSERT INTO diagnostic_log_sessions VALUES ('{}', '2026-05-17T10:00:00Z', {}, "
                                   "'2.0.3', NULL, '[]', '{{}}', '2026-05-17T10:00:00Z', '2026-05-17T10:00:00Z')",
                                   id, stopped ? "'2026-05-17T11:00:00Z'" : "NULL"));
}

// Everything the append writes, one line per row.
std::vector<std::string> stored(db::Pool& pool) {
  std::vector<std::string> out;
  // Sorting by the first three columns makes two snapshots of unchanged tables compare equal, and
  // the table name in front of each line shows where a difference lies.
  for (auto table : {"diagnostic_log_events", "diagnostic_log_event_attributes", "diagnostic_log_flow_steps"}) {
    for (auto& line : lines(pool, fmt::format("SELECT * FROM {} ORDER BY 1, 2, 3", table)))
      out.push_back(fmt::format("{}: {}", table, line));
  }
  return out;
}

// Opens a fresh database for each test and gives it three sessions: "run", which accepts events,
// "done", which is already stopped, and "other", which serves as the rows a competing writer works
// on.
class DiagnosticAppendBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = open_diagnostics_database(dir_.path());
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to dereference
    // an empty pool_.
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    add_session(file(), "run", false);
    add_session(file(), "done", true);
    add_session(file(), "other", false);
  }
  std::filesystem::path file() const { return dir_.path() / kDiagnosticsDatabaseFile; }

  // Declared before pool_ so that it is destroyed after it: the fixture lets go of its pool before
  // the directory goes away.
  db::testing::TempDir dir_;
  db::PoolPtr pool_;
};

}  // namespace append_test_detail

using append_test_detail::DiagnosticAppendBatch;
using append_test_detail::entries;
using append_test_detail::entry;
using append_test_detail::kFlowPayload;
using db::testing::exec_unchecked;
using db::testing::lines;

TEST_F(DiagnosticAppendBatch, StoresRowsAttributesAndFlowStepsWithOneWriteTime) {
  std::vector<DiagnosticLogEntry> batch = entries("run", 1, 3, kFlowPayload);
  // Seq 2 gets a payload with neither a flow step nor a status. It must still produce an event
  // row, but no row in the other two tables, which is why the expectations below jump from 1 to 3.
  batch[1].payload = Json::parse(R"({"b":1,"a":{"d":2,"c":1}})");
  auto stored = store_diagnostic_event_batch(*pool_, "run", batch);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, 3);

  // The payload text is expected with its keys sorted at every depth: {"b":1,"a":{"d":2,"c":1}} is
  // stored as {"a":{"c":1,"d":2},"b":1}. Seq 2 is even, hence its null run id.
  EXPECT_EQ(lines(*pool_, "SELECT seq, payload_json, run_id FROM diagnostic_log_events ORDER BY seq"),
            (std::vector<std::string>{
                R"(1|{"durationMs":12,"flowStep":{"entityIndex":"3","flowId":"f-1","phase":"apply"},"status":"ok"}|run-1)",
                R"(2|{"a":{"c":1,"d":2},"b":1}|<null>)",
                R"(3|{"durationMs":12,"flowStep":{"entityIndex":"3","flowId":"f-1","phase":"apply"},"status":"ok"}|run-1)"}));
  EXPECT_EQ(lines(*pool_, "SELECT seq, flow_id, phase, entity_index, workflow FROM diagnostic_log_flow_steps ORDER BY seq"),
            (std::vector<std::string>{"1|f-1|apply|3|listing_edit", "3|f-1|apply|3|listing_edit"}));
  // One attribute per event with a status. The number durationMs and the members inside flowStep
  // leave no rows here.
  EXPECT_EQ(lines(*pool_, "SELECT seq, attribute_path, value_type FROM diagnostic_log_event_attributes ORDER BY seq, "
                          "attribute_path"),
            (std::vector<std::string>{"1|$.status|text", "3|$.status|text"}));
  // UNION ALL gathers the created_at of every row in the three tables, so a count of one distinct
  // value means that the whole batch shares a single write time.
  EXPECT_EQ(lines(*pool_, "SELECT count(DISTINCT created_at) FROM (SELECT created_at FROM diagnostic_log_events "
                          "UNION ALL SELECT created_at FROM diagnostic_log_event_attributes UNION ALL SELECT "
                          "created_at FROM diagnostic_log_flow_steps)"),
            std::vector<std::string>{"1"});

  // Sent again without a flow step: the rows are replaced and the flow step goes.
  std::vector<DiagnosticLogEntry> again = entries("run", 1, 3, R"({"status":"retried"})");
  // The same seq 1 to 3 are sent again. The -1 stands for a failed store, which therefore cannot
  // pass for a row count.
  ASSERT_EQ(store_diagnostic_event_batch(*pool_, "run", again).value_or(-1), 3);
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_flow_steps"), std::vector<std::string>{"0"});
  // One distinct value shows that no attribute with the old "ok" outlived the replacement.
  EXPECT_EQ(lines(*pool_, "SELECT DISTINCT value_text FROM diagnostic_log_event_attributes"),
            std::vector<std::string>{"retried"});
  // Still three and not six: an event with the same session and seq takes the place of the earlier
  // one.
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_events"), std::vector<std::string>{"3"});
}

TEST_F(DiagnosticAppendBatch, AFullBatchOfFiveHundredIsStored) {
  // 500 events is the largest batch accepted; the refusal test below sends 501.
  auto stored = store_diagnostic_event_batch(*pool_, "run", entries("run", 1, 500, kFlowPayload));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, 500);
  // Count, lowest and highest seq together show that no event at either end of the batch lost its
  // flow step.
  EXPECT_EQ(lines(*pool_, "SELECT count(*), min(seq), max(seq) FROM diagnostic_log_flow_steps"),
            std::vector<std::string>{"500|1|500"});
}

TEST_F(DiagnosticAppendBatch, EmptyBatchTouchesNothingEvenForAnUnknownSession) {
  // No session "never" exists, and a batch with events for it is refused as not started. The
  // result 0 shows that an empty batch returns before the session is looked up.
  EXPECT_EQ(store_diagnostic_event_batch(*pool_, "never", {}).value_or(-1), 0);
}

// Each refusal leaves all three tables as they were, the earlier batch included.
TEST_F(DiagnosticAppendBatch, ARefusedBatchWritesNothing) {
  // Seeds seq 1 and 2. The refused batches below reuse these numbers, so a replacement that was
  // only half undone would change the snapshot, not just add rows to it.
  ASSERT_TRUE(store_diagnostic_event_batch(*pool_, "run", entries("run", 1, 2, kFlowPayload)));
  // A flow step the database refuses: the third event of the batch fails
  // after its event row and attributes were already written.
  exec_unchecked(file(), "CREATE TRIGGER refuse_flow BEFORE INSERT ON diagnostic_log_flow_steps WHEN NEW.flow_id = "
                         "'boom' BEGIN SELECT RAISE(ABORT, 'flow step refused'); END");
  // Taken once, after the seed batch; every refused case must leave the tables equal to it, so the
  // cases can run one after another on the same data.
  const std::vector<std::string> before = append_test_detail::stored(*pool_);

  // Starts from four events, seq 1 to 4, with the status "second", a value found nowhere in the
  // snapshot, then lets the case alter them in place.
  auto batch_with = [](std::string_view session, auto&& change) {
    std::vector<DiagnosticLogEntry> batch = entries(session, 1, 4, R"({"status":"second"})");
    change(batch);
    return batch;
  };
  struct Case {
    const char* name;
    std::string session;
    std::vector<DiagnosticLogEntry> batch;
    std::string message;
  };
  // Index 2 is the third event, seq 3, so two good events come before the faulty one. The first
  // case uses a session that does not exist, which proves that the size is checked before the
  // session. In the last message, 1811 is SQLite's extended code for a constraint raised by a
  // trigger: 19 + 7 * 256.
  const std::vector<Case> cases = {
      // Too large is told before anything else, the session's state included.
      {"501 events", "never", entries("never", 1, 501, "{}"), std::string(kDiagnosticBatchTooLarge)},
      {"an event of a session differing in case", "run",
       batch_with("run", [](auto& b) { b[2].session_id = "Run"; }), std::string(kDiagnosticBatchSessionMismatch)},
      {"session never started", "never", entries("never", 1, 2, "{}"), std::string(kDiagnosticSessionNotStarted)},
      {"session stopped", "done", entries("done", 1, 2, "{}"), std::string(kDiagnosticSessionStopped)},
      {"a statement fails midway", "run",
       batch_with("run", [](auto& b) { b[2].payload = Json::parse(R"({"flowId":"boom","phase":"p"})"); }),
       "error returned from database: (code: 1811) flow step refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = store_diagnostic_event_batch(*pool_, c.session, c.batch);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, c.message);
    // The function is named in full because the local result called stored hides it.
    EXPECT_EQ(append_test_detail::stored(*pool_), before);
  }
}

// Another connection holds the write lock (a clear, a maintenance chunk) and
// commits a moment later: the append waits for it and then succeeds.
TEST_F(DiagnosticAppendBatch, AnAppendRacingAWriterOnAnotherConnectionSucceeds) {
  struct Case {
    const char* name;
    std::string sql;
  };
  // Both statements touch session "other" alone, while the append goes to "run". What the two
  // writers contend for is SQLite's lock on the whole database, not common rows.
  const std::vector<Case> cases = {
      {"clear of another session", "DELETE FROM diagnostic_log_events WHERE session_id = 'other'"},
      {"maintenance chunk",
       "DELETE FROM diagnostic_log_event_attributes WHERE session_id = 'other'; INSERT INTO "
       "diagnostic_log_event_attributes (session_id, seq, attribute_path, attribute_name, value_type, value_text, ts, "
       "event, category, created_at) SELECT session_id, seq, '$.status', 'status', 'text', 'ok', ts, event, category, "
       "created_at FROM diagnostic_log_events WHERE session_id = 'other'"},
  };
  // Moves on by five each round, so the second append stores seq 6 to 10 beside 1 to 5. The final
  // count of 10 thus needs both appends to have landed.
  std::int64_t seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled again in each round, because the first case deletes the events of this session and
    // the second one selects from them.
    ASSERT_TRUE(store_diagnostic_event_batch(*pool_, "other", entries("other", 1, 3, kFlowPayload)));
    // Opened directly and not taken from the pool, so that its lock is held by a connection the
    // append cannot be handed.
    auto writer = db::Connection::open(file(), db::OpenOptions{});
    ASSERT_TRUE(writer) << writer.error().message;
    // IMMEDIATE takes the write lock at once. A plain BEGIN would put it off until the first write
    // statement.
    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(writer->exec(c.sql));
    // The lock is already held when this thread starts, so the append below meets it and has to
    // wait for about 300 ms. The thread uses writer by reference, and the test leaves the
    // connection alone until the join.
    std::thread committer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(writer->exec("COMMIT"));
    });
    auto stored = store_diagnostic_event_batch(*pool_, "run", entries("run", seq, 5, kFlowPayload));
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    committer.join();
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, 5);
    seq += 5;
  }
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_events WHERE session_id = 'run'"),
            std::vector<std::string>{"10"});
}

// The batch writer and the single-event writer derive the same rows.
TEST_F(DiagnosticAppendBatch, BatchFlowStepWriterWritesWhatTheSingleOneWrites) {
  // These become seq 1 to 5: a nested step whose id has spaces around it, a flat one with other
  // key names, an object without a step, snake_case keys with a number and a boolean as values,
  // and a payload that is no object at all.
  const std::vector<std::string> payloads = {
      R"({"flowStep":{"flowId":" f-1 ","phase":"apply","entityIndex":"4","reason":"user"}})",
      R"({"flowId":"f-2","workflowPhase":"plan","workflow":"auto_fill","invariantStatus":"held","decision":"keep"})",
      R"({"status":"no flow step here"})",
      R"({"diagnostic_flow_id":7,"phase":true,"parent_flow_id":"f-1","entity_kind":"photo","expectedNext":"x"})",
      R"("not an object")",
  };
  std::string setup;
  // Both sessions get identical rows, so that after one is handled by the batch writer and the
  // other by the single writer, any difference comes from the writers.
  for (std::string_view session : {"batch", "single"}) {
    append_test_detail::add_session(file(), session, false);
    // Runs one step past the payloads: i = 0 to 4 insert seq 1 to 5, and the extra i = 5 inserts
    // seq 99, the event outside the batch.
    for (std::size_t i = 0; i <= payloads.size(); ++i) {
      setup += fmt::format("INSERT INTO diagnostic_log_events VALUES ('{}', {}, 'ts', 1, 'tr', NULL, 'wf', NULL, "
                           "NULL, NULL, NULL, NULL, '1', 'ui', 'e', 'c', '{{}}', 'old');",
                           session, i == payloads.size() ? 99 : i + 1);
    }
    // Stale rows: seq 3 has none any more; seq 99 is not in the batch and stays.
    setup += fmt::format("INSERT INTO diagnostic_log_flow_steps (session_id, seq, flow_id, workflow, phase, ts, "
                         "event, category, created_at) VALUES ('{0}', 3, 'stale', 'wf', 'p', 'ts', 'e', 'c', 'old'), "
                         "('{0}', 99, 'kept', 'wf', 'p', 'ts', 'e', 'c', 'old');",
                         session);
  }
  exec_unchecked(file(), setup);

  std::vector<DiagnosticLogEntry> batch;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    batch.push_back(entry("batch", static_cast<std::int64_t>(i + 1), payloads[i]));
  }
  {
    // The block hands the pooled connection back before the queries below go through the pool.
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn);
    auto replaced = replace_flow_steps(**conn, "batch", batch, "2026-05-17T12:00:00+00:00");
    ASSERT_TRUE(replaced) << replaced.error().message;
    // The single writer is fed from the same entries, so timestamps, run ids and the rest agree;
    // the session name is the one value that differs.
    for (const DiagnosticLogEntry& e : batch) {
      // Filled by position, so the values have to stay in the order of the struct's members. The
      // write time equals the one given to the batch writer, since created_at is part of the
      // comparison.
      DiagnosticEventRow row{"single", e.seq, e.ts, e.workflow, e.event, e.category, e.listing_id,
                             e.source_kind, e.run_id, e.field_path, "2026-05-17T12:00:00+00:00"};
      auto single = replace_flow_step(**conn, row, nlohmann::json(e.payload));
      ASSERT_TRUE(single) << single.error().message;
    }
  }

  // Leaves session_id out of the column list, as it must differ between the two results. The text
  // is no compile-time constant, which is why fmt::runtime is needed to use it as a format.
  const std::string select =
      "SELECT seq, flow_id, parent_flow_id, workflow, feature_key, phase, entity_kind, entity_id, entity_index, "
      "decision, reason, expected_next, invariant_name, invariant_status, listing_id, source_kind, run_id, "
      "field_path, ts, event, category, created_at FROM diagnostic_log_flow_steps WHERE session_id = '{}' ORDER BY "
      "seq";
  const auto batch_rows = lines(*pool_, fmt::format(fmt::runtime(select), "batch"));
  EXPECT_EQ(batch_rows, lines(*pool_, fmt::format(fmt::runtime(select), "single")));
  // Four rows are three from the five payloads plus the kept seq 99; the stale row of seq 3 is
  // gone.
  ASSERT_EQ(batch_rows.size(), 4u);
  // The first payload had " f-1 ", so the prefix also shows that the id is trimmed.
  EXPECT_EQ(batch_rows[0].substr(0, 6), "1|f-1|");
  EXPECT_EQ(batch_rows[3].substr(0, 8), "99|kept|");
}

// Calls the flow-step writer directly with 1201 entries, more than twice what the store function
// accepts in one batch, to show that rows are neither lost nor mixed up over several inserts.
TEST_F(DiagnosticAppendBatch, BatchFlowStepWriterInsertsInChunks) {
  append_test_detail::add_session(file(), "big", false);
  std::string setup;
  for (int seq = 1; seq <= 1201; ++seq) {
    setup += fmt::format("INSERT INTO diagnostic_log_events VALUES ('big', {}, 'ts', 1, 'tr', NULL, 'wf', NULL, "
                         "NULL, NULL, NULL, NULL, '1', 'ui', 'e', 'c', '{{}}', 'old');",
                         seq);
  }
  exec_unchecked(file(), setup);
  auto batch = entries("big", 1, 1201, R"({"flowId":"f","phase":"p"})");
  {
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn);
    auto replaced = replace_flow_steps(**conn, "big", batch, "now");
    ASSERT_TRUE(replaced) << replaced.error().message;
  }
  // Works out each timestamp again from seq and counts the rows that match: seq 61 must carry
  // second 01. A row that got the timestamp of a neighbour would drop out of the 1201. The seconds
  // 00 to 59 give the 60 distinct values.
  EXPECT_EQ(lines(*pool_, "SELECT count(*), min(seq), max(seq), count(DISTINCT ts) FROM diagnostic_log_flow_steps "
                          "WHERE session_id = 'big' AND ts = '2026-05-17T10:00:' || printf('%02d', seq % 60) || '.000Z'"),
            std::vector<std::string>{"1201|1|1201|60"});
}

// ---- the command ----

namespace append_test_detail {

// Spells out all seventeen keys, with null for the optional ones. The payload carries a flow step,
// so the number of flow-step rows equals the number of entries stored.
Json entry_json(std::string_view session, std::int64_t seq) {
  return Json{{"schemaVersion", 1}, {"ts", "2026-05-17T10:00:00Z"}, {"seq", seq},     {"sessionId", session},
              {"traceId", "t"},     {"parentTraceId", nullptr},      {"workflow", "w"}, {"listingId", nullptr},
              {"runId", nullptr},   {"sourceKind", nullptr},         {"fieldPath", nullptr}, {"route", nullptr},
              {"appVersion", "1"},  {"scope", "ui"},                 {"event", "e"},    {"category", "c"},
              {"payload", Json{{"flowId", "f"}, {"phase", "p"}}}};
}

}  // namespace append_test_detail

TEST(DiagnosticAppendCommand, AppendsThroughEventsAndThroughEventsJson) {
  // Without this value the command is refused, as the last test shows. Declared before the app, it
  // is in place while the app is built and until after it is destroyed.
  kerbonix::testing::ScopedEnvironment env("test");
  kerbonix::testing::TempApp app;
  db::Pool& pool = *app.state().diagnostics_db;
  append_test_detail::add_session(app.data_dir() / kDiagnosticsDatabaseFile, "s", false);
  using append_test_detail::entry_json;

  auto structured = app.invoke("append_diagnostic_log_events",
                               Json{{"sessionId", "s"}, {"events", Json::array({entry_json("s", 1), entry_json("s", 2)})}});
  ASSERT_TRUE(structured) << structured.error().message;
  EXPECT_EQ(*structured, Json(2));

  const std::string text = Json::array({entry_json("s", 3)}).dump();
  // Both forms are given at once. The text must win: seq 3 is stored, and seq 9 from the events
  // array must not appear in the query below.
  auto serialized = app.invoke("append_diagnostic_log_events",
                               Json{{"sessionId", "s"}, {"eventsJson", text}, {"events", Json::array({entry_json("s", 9)})}});
  ASSERT_TRUE(serialized) << serialized.error().message;
  EXPECT_EQ(*serialized, Json(1));
  EXPECT_EQ(lines(pool, "SELECT seq FROM diagnostic_log_events ORDER BY seq"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(lines(pool, "SELECT count(*) FROM diagnostic_log_flow_steps"), std::vector<std::string>{"3"});

  // An empty serialized batch wins over the events and asks for no session.
  auto empty = app.invoke("append_diagnostic_log_events",
                          Json{{"sessionId", "nobody"}, {"eventsJson", " [] "}, {"events", Json::array({entry_json("x", 1)})}});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, Json(0));

  // Text after the closing bracket makes the whole batch invalid. The prefix is checked alone, as
  // the decoder's own message follows it.
  auto bad = app.invoke("append_diagnostic_log_events", Json{{"sessionId", "s"}, {"eventsJson", "[] x"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Invalid serialized diagnostic event batch: "))
      << bad.error().message;

  Json too_many = Json::array();
  for (int seq = 1; seq <= 501; ++seq) too_many.push_back(entry_json("s", seq));
  // The limit of 500 holds for the command too, and its message arrives without any prefix.
  auto large = app.invoke("append_diagnostic_log_events", Json{{"sessionId", "s"}, {"events", too_many}});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, kDiagnosticBatchTooLarge);
}

TEST(DiagnosticAppendCommand, RefusedOutsideDevAndTestAfterItsArgumentsAreRead) {
  kerbonix::testing::TempApp app;
  append_test_detail::add_session(app.data_dir() / kDiagnosticsDatabaseFile, "s", false);
  // This call would succeed in the "test" environment, so its refusal below can come from the
  // environment alone.
  const Json well_formed{{"sessionId", "s"}, {"events", Json::array({append_test_detail::entry_json("s", 1)})}};
  // The cast gives the list a common element type, which nullptr next to string literals would
  // not. "Test" differs from the accepted "test" just by its capital, so the value is matched by
  // exact case.
  for (const char* value : {static_cast<const char*>(nullptr), "Test", "release"}) {
    SCOPED_TRACE(value ? value : "unset");
    kerbonix::testing::ScopedEnvironment env(value);
    auto refused = app.invoke("append_diagnostic_log_events", well_formed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Dev tools are disabled in release builds.");
    // A malformed call is told about its arguments, not about the build.
    for (const Json& malformed : {Json{{"events", Json::array()}}, Json{{"sessionId", "s"}, {"events", Json::array({1})}}}) {
      // One malformed call lacks sessionId and the other holds a number where an event belongs.
      // Any message but the refusal will do here, since the point is which check comes first.
      auto wrong = app.invoke("append_diagnostic_log_events", malformed);
      ASSERT_FALSE(wrong);
      EXPECT_NE(wrong.error().message, "Dev tools are disabled in release builds.");
    }
  }
  // Read straight from the pool, where the environment plays no part, after every round has run.
  EXPECT_EQ(lines(*app.state().diagnostics_db, "SELECT count(*) FROM diagnostic_log_events"),
            std::vector<std::string>{"0"});
}

}  // namespace kerbonix::diagnostic_log
