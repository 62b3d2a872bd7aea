// The diagnostic log through the built program, as the recorder and a
// developer's script drive it: one process per command on one data folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "program_fixture.hpp"

namespace kerbonix::testing {
namespace invoke_diagnostic_log_detail {

namespace fs = std::filesystem;

// Takes a diagnostic recording through start, append, query, stop, export, open and clear, then
// tries malformed input and a release environment. Each step is its own `invoke` run, so what one
// step leaves for the next lies in the data folder, and diagnostics() reads the separate
// diagnostics database to see what was stored. The two builders supply the input: entry() puts seq
// modulo 10 into the seconds of the timestamp, so for the small numbers used with it, order by
// time and order by seq agree.
Json entry(const std::string& session, int seq, Json payload = Json::object()) {
  return Json{{"schemaVersion", 1},       {"ts", "2026-05-01T10:00:0" + std::to_string(seq % 10) + ".000Z"},
              {"seq", seq},               {"sessionId", session},
              {"traceId", "trace-1"},     {"parentTraceId", nullptr},
              {"workflow", "auto_fill"},  {"listingId", "L1"},
              {"runId", nullptr},         {"sourceKind", nullptr},
              {"fieldPath", nullptr},     {"route", "/listings"},
              {"appVersion", "1.0.0"},    {"scope", "ui"},
              {"event", "apply"},         {"category", "pipeline"},
              {"payload", std::move(payload)}};
}

// The one category listed is the category that entry() gives its events.
Json session_input(const std::string& id) {
  return Json{{"sessionId", id},
              {"startedAt", "2026-05-01T10:00:00.000Z"},
              {"appVersion", "1.0.0"},
              {"categories", Json::array({"pipeline"})},
              {"options", Json::object()}};
}

class InvokeDiagnosticLog : public ProgramFixture {
 protected:
  InvokeDiagnosticLog() : ProgramFixture("kerbonix-invoke-diagnostics") {}

  // The base set-up runs first because root_ is used below. A skip in the base only returns from
  // the base, so it has to be asked for here as well.
  void SetUp() override {
    ProgramFixture::SetUp();
    if (IsSkipped()) return;
    // The export goes to the project folder around the working directory; a
    // temp folder has none, so it stays in the test's own folder.
    work_dir_ = root_;
    // The opener the program starts, standing in for the desktop's: it notes
    // what it was asked to open.
    fs::create_directories(root_ / "bin");
    const fs::path opener = root_ / "bin" / "xdg-open";
    // The script appends each argument on a line of its own to the file "opened". The stream is a
    // temporary, so the file is written and closed by the end of this statement, before anything
    // can run it.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (root_ / "opened").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    // The test's folder comes first, so this opener is found before an installed one; the rest of
    // PATH stays for the tools the script needs.
    extra_env_ = {"PATH=" + (root_ / "bin").string() + ":" + std::getenv("PATH")};
  }

  Outcome invoke(const std::string& command, const Json& args) { return run({"invoke", command, args.dump()}); }
  // Passes the text on unchanged, for arguments that a Json value could not hold, such as the
  // number 1e400.
  Outcome invoke_text(const std::string& command, const std::string& args) { return run({"invoke", command, args}); }

  // Gives the first column of the first row as text. A missing database, a NULL and an absent row
  // each come back as a marker in angle brackets, so a comparison fails with a readable value
  // instead of a crash.
  std::string diagnostics(const std::string& sql) {
    auto conn = db::Connection::open(db_path().parent_path() / "kerbonix-diagnostics.db", db::OpenOptions{});
    EXPECT_TRUE(conn);
    if (!conn) return "<no database>";
    auto row = conn->query_one(sql);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  // Counts the events of all sessions together, so a test with two sessions has to allow for both.
  std::string event_count() { return diagnostics("SELECT count(*) FROM diagnostic_log_events"); }
};

// " at line L column C" at the end of a reader's reason.
const std::regex kPosition(R"( at line \d+ column \d+)");

TEST_F(InvokeDiagnosticLog, ARecordingFromStartToClear) {
  Outcome started = invoke("start_diagnostic_log_session", Json{{"input", session_input("rec-1")}});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(Json::parse(started.out)["id"], "rec-1");

  // Both forms of a batch; the entries need not come in order.
  Outcome appended = invoke("append_diagnostic_log_events",
                            Json{{"sessionId", "rec-1"}, {"events", Json::array({entry("rec-1", 2), entry("rec-1", 1)})}});
  ASSERT_EQ(appended.status, 0) << appended.err;
  // This payload feeds two tables: the flowStep object gives a row of flow steps, and the numeric
  // match_score gives an attribute row.
  const Json step = Json{{"flowStep", Json{{"flowId", "flow-9"}, {"phase", "apply"}}}, {"match_score", 0.5}};
  // Here the batch is a string that itself holds JSON, so it is dumped once on its own and again
  // with the arguments.
  appended = invoke("append_diagnostic_log_events",
                    Json{{"sessionId", "rec-1"}, {"eventsJson", Json::array({entry("rec-1", 3, step)}).dump()}});
  ASSERT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(event_count(), "3");
  EXPECT_EQ(diagnostics("SELECT flow_id || '/' || phase FROM diagnostic_log_flow_steps"), "flow-9/apply");
  EXPECT_EQ(diagnostics("SELECT attribute_name || '=' || value_number FROM diagnostic_log_event_attributes"),
            "match_score=0.5");

  // A batch over 500 is refused whole. Entries in their array form, so the
  // batch fits in one command-line argument.
  Json many = Json::array();
  // From 100 up to and including 600 makes 501 entries, one more than a batch may hold.
  for (int seq = 100; seq < 601; ++seq) {
    // The values stand in the same order as the keys in entry(): seq is third, the session fourth
    // and the payload last.
    many.push_back(Json::array({1, "t", seq, "rec-1", "tr", nullptr, "w", nullptr, nullptr, nullptr, nullptr, nullptr,
                                "1", "ui", "e", "c", nullptr}));
  }
  Outcome too_many = invoke("append_diagnostic_log_events", Json{{"sessionId", "rec-1"}, {"events", many}});
  EXPECT_NE(too_many.status, 0);
  EXPECT_NE((too_many.out + too_many.err).find("Diagnostics event batch is too large."), std::string::npos) << too_many.out << too_many.err;
  // Still the 2 + 1 events from before: none of the first 500 entries was kept.
  EXPECT_EQ(event_count(), "3");

  // Queries, newest first, and the storage status.
  Outcome queried = invoke("query_diagnostic_log_events", Json{{"query", Json{{"sessionId", "rec-1"}}}});
  ASSERT_EQ(queried.status, 0) << queried.err;
  std::vector<int> seqs;
  for (const Json& e : Json::parse(queried.out)) seqs.push_back(e["seq"].get<int>());
  EXPECT_EQ(seqs, (std::vector<int>{3, 2, 1}));
  // With the events in the order 3, 2, 1, skipping one and taking one gives 2. The fromTs bound
  // includes its own moment, so the event at second 02 stays in. No entry carries L2, which gives
  // an empty answer and not a failure.
  const std::pair<Json, std::vector<int>> pages[] = {
      {Json{{"sessionId", "rec-1"}, {"limit", 1}, {"offset", 1}}, {2}},
      {Json{{"sessionId", "rec-1"}, {"fromTs", "2026-05-01T10:00:02.000Z"}}, {3, 2}},
      {Json{{"listingId", "L2"}}, {}},
  };
  for (const auto& [query, expected] : pages) {
    Outcome page = invoke("query_diagnostic_log_events", Json{{"query", query}});
    ASSERT_EQ(page.status, 0) << page.err;
    std::vector<int> got;
    for (const Json& e : Json::parse(page.out)) got.push_back(e["seq"].get<int>());
    EXPECT_EQ(got, expected) << query.dump();
  }
  Outcome status = invoke("get_diagnostic_log_storage_status", Json::object());
  ASSERT_EQ(status.status, 0) << status.err;
  const Json storage = Json::parse(status.out);
  EXPECT_EQ(storage["sessionCount"], 1);
  EXPECT_EQ(storage["eventCount"], 3);
  EXPECT_EQ(storage["diagnosticsDbPath"], (db_path().parent_path() / "kerbonix-diagnostics.db").string());

  // Once stopped, the session takes no more events.
  ASSERT_EQ(invoke("stop_diagnostic_log_session", Json{{"sessionId", "rec-1"}}).status, 0);
  // The number 4 has not been used before, so only the stopped session stands in the way of this
  // entry.
  Outcome late = invoke("append_diagnostic_log_events",
                        Json{{"sessionId", "rec-1"}, {"events", Json::array({entry("rec-1", 4)})}});
  EXPECT_NE(late.status, 0);
  EXPECT_NE((late.out + late.err).find("Diagnostics session is already stopped."), std::string::npos) << late.err;
  EXPECT_EQ(event_count(), "3");

  // Export: one line per event in seq order, each ending in a line feed.
  Outcome exported = invoke("export_diagnostic_log_session_jsonl", Json{{"sessionId", "rec-1"}});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const fs::path file = Json::parse(exported.out).get<std::string>();
  // The file lies two folders below the working directory that SetUp chose.
  EXPECT_EQ(file.parent_path().parent_path().parent_path(), root_);
  const std::string lines = read_file(file);
  // Has to stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  std::vector<int> exported_seqs;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) exported_seqs.push_back(Json::parse(line)["seq"].get<int>());
  // The events were appended as 2, 1, 3, so this order comes from the export and not from their
  // arrival.
  EXPECT_EQ(exported_seqs, (std::vector<int>{1, 2, 3}));

  // Opening hands the file to the desktop's opener.
  Outcome opened = invoke("open_diagnostic_log_session_jsonl", Json{{"sessionId", "rec-1"}});
  ASSERT_EQ(opened.status, 0) << opened.err;
  std::string handed;
  // The command may answer before the opener has written its note, so this waits in steps of 20
  // ms, about 4 seconds at most.
  for (int i = 0; i < 200 && handed.empty(); ++i) {
    handed = read_file(root_ / "opened");
    if (handed.empty()) ::usleep(20000);
  }
  EXPECT_NE(handed.find(file.filename().string()), std::string::npos) << handed;

  Outcome emptied = invoke("clear_diagnostic_log_session_export", Json{{"sessionId", "rec-1"}});
  ASSERT_EQ(emptied.status, 0) << emptied.err;
  // The export is emptied but not removed; file_size would throw if the file were gone.
  EXPECT_EQ(fs::file_size(file), 0u);

  // Clearing one session leaves the other whole; clearing all leaves nothing.
  ASSERT_EQ(invoke("start_diagnostic_log_session", Json{{"input", session_input("rec-2")}}).status, 0);
  // This entry carries the flow step payload too, so both sessions now own one row in that table.
  ASSERT_EQ(invoke("append_diagnostic_log_events",
                   Json{{"sessionId", "rec-2"}, {"events", Json::array({entry("rec-2", 1, step)})}})
                .status,
            0);
  ASSERT_EQ(invoke("clear_diagnostic_log_session", Json{{"sessionId", "rec-1"}}).status, 0);
  EXPECT_EQ(diagnostics("SELECT group_concat(id) FROM diagnostic_log_sessions"), "rec-2");
  EXPECT_EQ(event_count(), "1");
  // It would be 2 if clearing rec-1 had left its flow step behind, and 0 if it had taken the one
  // of rec-2.
  EXPECT_EQ(diagnostics("SELECT count(*) FROM diagnostic_log_flow_steps"), "1");
  ASSERT_EQ(invoke("clear_all_diagnostic_logs", Json::object()).status, 0);
  EXPECT_EQ(diagnostics("SELECT count(*) FROM diagnostic_log_sessions"), "0");
  EXPECT_EQ(event_count(), "0");
}

TEST_F(InvokeDiagnosticLog, BadBatchesAndArgumentsAnswerWhereTheyWentWrongAndWriteNothing) {
  ASSERT_EQ(invoke("start_diagnostic_log_session", Json{{"input", session_input("rec-1")}}).status, 0);
  // Kept as text because the cases below edit it into forms that a Json object cannot hold, such
  // as one key given twice.
  const std::string one = Json::array({entry("rec-1", 1)}).dump();
  struct Case {
    const char* name;
    std::string events_json;
    const char* reason;
  };
  // Position 2 is just after the opening [{, so the extra seq comes ahead of the real one. The
  // searched text "payload":{ is 11 characters long, which puts the number inside the payload;
  // that object is empty, so no comma is needed.
  const Case cases[] = {
      {"a key given twice", std::string(one).insert(2, "\"seq\":9,"), "duplicate field `seq`"},
      {"a number too large", std::string(one).insert(one.find("\"payload\":{") + 11, "\"n\":1e400"),
       "number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome refused =
        invoke("append_diagnostic_log_events", Json{{"sessionId", "rec-1"}, {"eventsJson", c.events_json}});
    // The outer arguments are well formed here and the fault lies inside the eventsJson string, so
    // the status is 1. Arguments that cannot be read at all end with 2, as further down.
    EXPECT_EQ(refused.status, 1);
    const std::string said = refused.out + refused.err;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, kPosition)) << said;
  }

  // In the command's own arguments the same number is the command input's sentence.
  Outcome own = invoke_text("append_diagnostic_log_events", R"({"sessionId":"rec-1","events":[],"n":1e400})");
  EXPECT_EQ(own.status, 2);
  EXPECT_NE(own.err.find("The arguments hold a number too large to use (at line 1 column"), std::string::npos)
      << own.err;

  // A required key left out is the dispatch's answer.
  Outcome missing = invoke("append_diagnostic_log_events", Json{{"events", Json::array({entry("rec-1", 1)})}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE((missing.out + missing.err).find("sessionId"), std::string::npos) << missing.err;
  EXPECT_EQ(event_count(), "0");
}

TEST_F(InvokeDiagnosticLog, RefusedOutsideADevelopmentOrTestRun) {
  // Added to the list and not assigned, so the PATH from SetUp is kept. It holds for the runs
  // started after this line.
  extra_env_.push_back("KERBONIX_ENV=release");
  Outcome refused = invoke("start_diagnostic_log_session", Json{{"input", session_input("rec-1")}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE((refused.out + refused.err).find("Dev tools are disabled in release builds."), std::string::npos)
      << refused.err;
  // Nothing was written: every diagnostics database the run made is empty.
  int databases = 0;
  // Looks for the database by name anywhere under the data folder, so the check does not depend on
  // which subfolder this environment uses.
  for (const auto& found : fs::recursive_directory_iterator(data_home_)) {
    if (found.path().filename() != "kerbonix-diagnostics.db") continue;
    ++databases;
    // Opening must not create a database, or the check would be reading one it had made itself.
    auto conn = db::Connection::open(found.path(), db::OpenOptions{.create_if_missing = false});
    ASSERT_TRUE(conn);
    auto row = conn->query_one("SELECT count(*) FROM diagnostic_log_sessions");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->get_int(0), 0) << found.path();
  }
  // Without this count the test would pass when the loop found no database to look into.
  EXPECT_EQ(databases, 1);
}

}  // namespace invoke_diagnostic_log_detail
}  // namespace kerbonix::testing
