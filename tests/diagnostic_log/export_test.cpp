/*
 * Tests exporting one diagnostics session from the database to a JSON Lines file under
 * debug/automation-pipeline.jsonl, and opening or emptying that file. A session id is reduced to a
 * file stem, a project root is looked for upward from the working directory, and the session's
 * events are written below it, one line each. The fixture and the command tests therefore move the
 * process into a temporary folder before anything is exported. Rows go in through add_session and
 * add_event, and results come back through file_bytes and split_lines. The last tests run the same
 * operations through the command table, where the environment decides whether they are allowed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "diagnostic_log/export.hpp"
#include "services/app_state.hpp"
#include "support/forwarding_app_handle.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace diagnostic_export_test_detail {

namespace fs = std::filesystem;

// Runs the test from `dir`, so exports land in the temporary tree and never
// in the checkout the tests are started from.
class ScopedWorkingDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it; the other order
  // would save dir itself. If the change throws, no object exists, so the destructor doesn't run
  // and the process stays where it was.
  explicit ScopedWorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedWorkingDirectory() {
    // The error_code overload keeps a failed restore from throwing out of a destructor, which
    // would end the whole test program. The error is dropped.
    std::error_code ec;
    fs::current_path(previous_, ec);
  }
  // The working directory belongs to the whole process, so a copy would restore it a second time,
  // possibly while the original is still meant to hold it.
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

// Binary mode keeps every byte as written, so the tests can look for carriage returns. A file that
// can't be opened gives an empty string instead of an error, so callers that expect content have
// to check for it.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the byte is in the file before the
  // next line runs. An existing file would be cut down to this one byte.
  std::ofstream(file) << "x";
}

// Returns void because ASSERT_TRUE expands to a plain return. A failed insert therefore marks the
// test as failed but leaves only this helper; the calling test carries on.
void add_session(db::Pool& pool, const std::string& id) {
  auto done = db::pool_execute(pool,
                               "INSERT INTO diagnostic_log_sessions (id, started_at, stopped_at, app_version, route, "
                               "categories_json, options_json, created_at, updated_at) VALUES (?1, "
                               "'2026-05-01T10:00:00Z', NULL, '1.0.0', NULL, '[]', '{}', 'c', 'u')",
                               id);
  ASSERT_TRUE(done) << done.error().message;
}

// An event with its texts derived from `seq`, and the payload stored as given.
void add_event(db::Pool& pool, const std::string& session, std::int64_t seq, const std::string& payload_json,
               std::optional<std::string> listing_id = std::nullopt) {
  // Both branches are wrapped in db::Value so that the conditional has one type. Without a listing
  // id the column holds SQL NULL.
  db::Value listing = listing_id ? db::Value(*listing_id) : db::Value(db::Null{});
  // Only the bound values vary; the literals are repeated in the full line expected by the export
  // test, so a change here must be made there too. With seq 3 the row gets ts-3 and trace-3.
  auto done = db::pool_execute(
      pool,
      "INSERT INTO diagnostic_log_events (session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, "
      "listing_id, run_id, source_kind, field_path, route, app_version, scope, event, category, payload_json, "
      "created_at) VALUES (?1, ?2, ?3, 1, ?4, NULL, 'wf', ?5, NULL, NULL, NULL, '/r', '1.0.0', 'ui', 'ev', 'cat', ?6, "
      "'c')",
      session, seq, "ts-" + std::to_string(seq), "trace-" + std::to_string(seq), listing, payload_json);
  ASSERT_TRUE(done) << done.error().message;
}

// Each line feed ends a line, and only text before a line feed is returned. For "a\nb\n" the start
// moves from 0 to 2 to 4, which is the size, giving "a" and "b". For "a\nb" it stops at 2 with
// size 3, so the check at the end fails. Empty text gives no lines and passes.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return out;
}

// Only joins names and creates nothing, so tests can also use it to say where a file would be.
fs::path export_folder(const fs::path& root) { return root / "debug" / "automation-pipeline.jsonl"; }

// An opener that can't be started.
class FailingOpener final : public kerbonix::testing::ForwardingAppHandle {
 public:
  using ForwardingAppHandle::ForwardingAppHandle;
  // Overrides just the opening of paths; the text is what the opener test expects back unchanged.
  Result<void> open_path(const fs::path&) override { return fail("No such file or directory"); }
};

}  // namespace diagnostic_export_test_detail

using namespace diagnostic_export_test_detail;

TEST(DiagnosticExportStem, KeepsAsciiLettersDigitsHyphensAndUnderscoresUpTo64) {
  const std::string hundred(100, 'q');
  // The 64 letters already fill the stem, so the b after the dropped dot must not appear.
  const std::string long_then_more = std::string(64, 'a') + ".b";
  struct Case {
    std::string id;
    std::optional<std::string> stem;
  };
  // Characters outside the allowed set are dropped, not replaced: "run 12.4:7" loses the space,
  // dot and colon and becomes "run1247". The two bytes of an accented letter both go. An id with
  // nothing left has no stem, which the loop below expects to turn into an error instead of a file
  // named ".jsonl".
  const std::vector<Case> cases{
      {"session-1", "session-1"},
      {"A_z-09", "A_z-09"},
      {"run 12.4:7", "run1247"},
      {"../../name", "name"},
      {"a/b\\c", "abc"},
      {"caf\xC3\xA9-1", "caf-1"},
      {hundred, std::string(64, 'q')},
      {long_then_more, std::string(64, 'a')},
      {"", std::nullopt},
      {"....", std::nullopt},
      {"\xC3\xA9\xC3\xBC", std::nullopt},
      {"/: .\\", std::nullopt},
  };
  kerbonix::testing::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostic_export_stem(c.id), c.stem) << c.id;
    auto path = diagnostic_session_export_path_from(dir.path(), c.id);
    if (c.stem) {
      ASSERT_TRUE(path) << c.id << ": " << path.error().message;
      EXPECT_EQ(*path, export_folder(dir.path()) / (*c.stem + ".jsonl")) << c.id;
    } else {
      ASSERT_FALSE(path) << c.id;
      EXPECT_EQ(path.error().message, "Invalid diagnostics session id.") << c.id;
    }
  }
  // Working out a path creates nothing.
  EXPECT_FALSE(fs::exists(dir.path() / "debug"));
}

TEST(DiagnosticExportRoot, NearestFolderWithCMakeListsFileAndSrcFolder) {
  kerbonix::testing::TempDir dir;
  const fs::path project = dir.path() / "project";
  touch(project / "CMakeLists.txt");
  fs::create_directories(project / "src" / "deep");
  // This folder qualifies as a root inside another one that qualifies too, so a search that
  // climbed past the first match would be caught.
  const fs::path nested = project / "src" / "deep" / "inner";
  touch(nested / "CMakeLists.txt");
  fs::create_directories(nested / "src");
  fs::create_directories(nested / "work");
  const fs::path lists_only = dir.path() / "lists_only";
  touch(lists_only / "CMakeLists.txt");
  fs::create_directories(lists_only / "below");
  const fs::path lists_folder = dir.path() / "lists_folder";
  fs::create_directories(lists_folder / "CMakeLists.txt");
  fs::create_directories(lists_folder / "src");
  const fs::path src_file = dir.path() / "src_file";
  touch(src_file / "CMakeLists.txt");
  touch(src_file / "src");

  struct Case {
    fs::path start;
    fs::path root;
  };
  // When no folder on the way up has both entries, the start itself comes back. From nested /
  // "work" both inner and project would match, and the climb must stop at inner. The rows that
  // fall back also rely on no folder above the temporary one holding both a CMakeLists.txt file
  // and a src folder.
  const std::vector<Case> cases{
      {project, project},                                // the start itself qualifies
      {project / "src" / "deep", project},               // from inside the sources, upward
      {nested / "work", nested},                         // the nearest one wins
      {lists_only / "below", lists_only / "below"},      // no src beside CMakeLists.txt
      {lists_folder / "src", lists_folder / "src"},      // CMakeLists.txt is a folder
      {src_file, src_file},                              // src is a file
  };
  for (const Case& c : cases) EXPECT_EQ(find_export_project_root(c.start), c.root) << c.start;
}

TEST(DiagnosticExportRoot, FollowsTheWorkingDirectory) {
  kerbonix::testing::TempDir dir;
  // The system reports the working directory with links resolved. Where the temporary folder is
  // reached through a link, the comparison below would fail on the unresolved spelling.
  const fs::path project = fs::canonical(dir.path());
  touch(project / "CMakeLists.txt");
  fs::create_directories(project / "src" / "app");
  // Declared after the temporary folder, so it is destroyed first and the process has left the
  // folder before that object goes away.
  ScopedWorkingDirectory cwd(project / "src" / "app");
  auto path = diagnostic_session_export_path("s-1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, export_folder(project) / "s-1.jsonl");
}

// Member order matters here: cwd_root_ is computed from work_, and cwd_ needs cwd_root_.
// Destruction runs backwards, so the old working directory is restored before work_ and app_ are
// destroyed.
class DiagnosticExportFile : public ::testing::Test {
 protected:
  // The pointer is dereferenced without a check, so the application state must already hold an
  // open diagnostics database.
  db::Pool& pool() { return *app_.state().diagnostics_db; }
  fs::path folder() { return export_folder(cwd_root_); }

  kerbonix::testing::TempApp app_;
  kerbonix::testing::TempDir work_;
  fs::path cwd_root_ = fs::canonical(work_.path());
  ScopedWorkingDirectory cwd_{cwd_root_};
};

TEST_F(DiagnosticExportFile, OneCompactLinePerEventInSeqOrderEachEndingInALineFeed) {
  add_session(pool(), "s1");
  add_session(pool(), "other");
  // Rows go in as 3, 1, 2, so insertion order would not pass for seq order. In the raw string \n
  // is a backslash and an n, a JSON escape, so the payload must stay on one line.
  add_event(pool(), "s1", 3, R"({"z":1,"a":"two\nlines"})", "L-3");
  add_event(pool(), "s1", 1, "[1,2]");
  add_event(pool(), "s1", 2, "not json");
  // Same seq as a row of s1 but another session; an export that ignored the session would give
  // four lines.
  add_event(pool(), "other", 1, "{}");

  auto path = write_diagnostic_session_jsonl(pool(), "s1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, folder() / "s1.jsonl");
  const std::string text = file_bytes(*path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 3U);
  // The payload's keys come out as a, z although they were stored as z, a, because the text is
  // parsed and written again with sorted keys. The outer keys keep a fixed order that is not
  // alphabetical, so the whole line is compared as text.
  EXPECT_EQ(lines[2],
            R"({"schemaVersion":1,"ts":"ts-3","seq":3,"sessionId":"s1","traceId":"trace-3","parentTraceId":null,)"
            R"("workflow":"wf","listingId":"L-3","runId":null,"sourceKind":null,"fieldPath":null,"route":"/r",)"
            R"("appVersion":"1.0.0","scope":"ui","event":"ev","category":"cat","payload":{"a":"two\nlines","z":1}})");
  std::vector<std::int64_t> seqs;
  for (const std::string& line : lines) seqs.push_back(nlohmann::json::parse(line).at("seq").get<std::int64_t>());
  EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("payload"), nlohmann::json::parse("[1,2]"));
  // A payload that no longer parses comes out as null rather than failing the export.
  EXPECT_TRUE(nlohmann::json::parse(lines[1]).at("payload").is_null());
}

TEST_F(DiagnosticExportFile, ASecondExportReplacesTheFirst) {
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  add_event(pool(), "s1", 2, "{}");
  ASSERT_TRUE(write_diagnostic_session_jsonl(pool(), "s1"));
  // The second export is now shorter than the first. Appending would leave three lines, and
  // overwriting without cutting the file would leave part of the old second line.
  ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM diagnostic_log_events WHERE seq = 2"));
  auto path = write_diagnostic_session_jsonl(pool(), "s1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(split_lines(file_bytes(*path)).size(), 1U);
}

TEST_F(DiagnosticExportFile, IdsSharingAStemShareAFileButReadTheirOwnEvents) {
  add_session(pool(), "ab");
  add_session(pool(), "a.b");
  add_event(pool(), "ab", 1, "{}");
  add_event(pool(), "ab", 2, "{}");
  add_event(pool(), "a.b", 7, "{}");
  // Dropping the dot turns "a.b" into "ab", so only the file name is shared; the query must still
  // use the full id. Using the stem for it would give the two events of "ab".
  auto path = write_diagnostic_session_jsonl(pool(), "a.b");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, folder() / "ab.jsonl");
  const std::vector<std::string> lines = split_lines(file_bytes(*path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("sessionId"), "a.b");
}

TEST_F(DiagnosticExportFile, NoEventsOrNoSessionGiveAnEmptyFile) {
  add_session(pool(), "empty");
  // The second id has no session row at all, so an export succeeds without checking that the
  // session exists.
  for (const char* id : {"empty", "never-started"}) {
    auto path = write_diagnostic_session_jsonl(pool(), id);
    ASSERT_TRUE(path) << id << ": " << path.error().message;
    ASSERT_TRUE(fs::is_regular_file(*path)) << id;
    EXPECT_EQ(fs::file_size(*path), 0U) << id;
  }
}

TEST_F(DiagnosticExportFile, AnInvalidIdCreatesNothing) {
  // Dots and slashes are all dropped, leaving no stem. The refusal has to come before the folders
  // are created, as the last check shows.
  auto path = write_diagnostic_session_jsonl(pool(), "../..");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, "Invalid diagnostics session id.");
  EXPECT_FALSE(fs::exists(cwd_root_ / "debug"));
}

TEST_F(DiagnosticExportFile, AnUnreadableRowStopsTheExportAfterTheLinesBeforeIt) {
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  add_event(pool(), "s1", 2, "{}");
  // A blob where the time text belongs can't be read back as text.
  ASSERT_TRUE(db::pool_execute(pool(), "UPDATE diagnostic_log_events SET ts = X'FF00' WHERE seq = 2"));
  auto path = write_diagnostic_session_jsonl(pool(), "s1");
  ASSERT_FALSE(path);
  // Lines are written as rows are read, so a failure leaves a partial file behind. The path is
  // built by hand because a failed result carries none.
  const std::vector<std::string> lines = split_lines(file_bytes(folder() / "s1.jsonl"));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("seq"), 1);
}

TEST_F(DiagnosticExportFile, AFileInTheFolderPlaceFailsWithTheSystemText) {
  // A regular file named debug makes it impossible to create the export folder below it. The
  // wording of the error depends on the system, so it is only required not to be empty.
  touch(cwd_root_ / "debug");
  auto path = write_diagnostic_session_jsonl(pool(), "s1");
  ASSERT_FALSE(path);
  EXPECT_FALSE(path.error().message.empty());
  EXPECT_TRUE(fs::is_regular_file(cwd_root_ / "debug"));
}

TEST_F(DiagnosticExportFile, ALinkAtTheFilePlaceIsNotFollowed) {
  kerbonix::testing::TempDir elsewhere;
  const fs::path target = elsewhere.path() / "victim.txt";
  // The target starts with content so that both writing through the link and emptying through it
  // would show up in the last check.
  std::ofstream(target) << "keep me";
  fs::create_directories(folder());
  fs::create_symlink(target, folder() / "s1.jsonl");
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  EXPECT_FALSE(write_diagnostic_session_jsonl(pool(), "s1"));
  EXPECT_FALSE(truncate_diagnostic_session_export("s1"));
  EXPECT_EQ(file_bytes(target), "keep me");
}

TEST_F(DiagnosticExportFile, APipeOrFolderAtTheFilePlaceIsRefusedWithoutWaiting) {
  fs::create_directories(folder());
  // Opening a pipe for writing normally blocks until something reads from it, so an export without
  // a guard would hang here instead of failing. The checks at the end make sure neither entry was
  // replaced by a regular file.
  ASSERT_EQ(::mkfifo((folder() / "pipe.jsonl").c_str(), 0600), 0);
  fs::create_directories(folder() / "dir.jsonl");
  for (const char* id : {"pipe", "dir"}) {
    EXPECT_FALSE(write_diagnostic_session_jsonl(pool(), id)) << id;
    EXPECT_FALSE(truncate_diagnostic_session_export(id)) << id;
  }
  EXPECT_TRUE(fs::is_fifo(folder() / "pipe.jsonl"));
  EXPECT_TRUE(fs::is_directory(folder() / "dir.jsonl"));
}

TEST_F(DiagnosticExportFile, ClearLeavesZeroBytesAndKeepsTheEvents) {
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  ASSERT_TRUE(write_diagnostic_session_jsonl(pool(), "s1"));
  ASSERT_GT(fs::file_size(folder() / "s1.jsonl"), 0U);
  // Clearing an id that was never exported creates the empty file, so both ids end in the same
  // state.
  for (const char* id : {"s1", "never-exported"}) {
    auto path = truncate_diagnostic_session_export(id);
    ASSERT_TRUE(path) << id << ": " << path.error().message;
    ASSERT_TRUE(fs::is_regular_file(*path)) << id;
    EXPECT_EQ(fs::file_size(*path), 0U) << id;
  }
  auto count = db::pool_query_one(pool(), "SELECT count(*) FROM diagnostic_log_events WHERE session_id = 's1'");
  // Two things are checked before the double dereference below: that the query succeeded and that
  // it returned a row.
  ASSERT_TRUE(count && *count);
  EXPECT_EQ((*count)->opt_int(0), 1);
  // Exporting again brings the line back, since clearing touched only the file and not the stored
  // events.
  auto again = write_diagnostic_session_jsonl(pool(), "s1");
  ASSERT_TRUE(again);
  EXPECT_EQ(split_lines(file_bytes(*again)).size(), 1U);
}

TEST_F(DiagnosticExportFile, OpenHandsTheWrittenFileToTheOpener) {
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  auto path = open_diagnostic_session_jsonl(pool(), app_.app(), "s1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, folder() / "s1.jsonl");
  // Comparing the whole list also shows that the opener was called exactly once.
  EXPECT_EQ(app_.app().opened_paths(), std::vector<fs::path>{*path});
  EXPECT_EQ(split_lines(file_bytes(*path)).size(), 1U);
}

TEST_F(DiagnosticExportFile, AnOpenerThatCannotStartFailsWithTheFileWritten) {
  add_session(pool(), "s1");
  add_event(pool(), "s1", 1, "{}");
  // Wraps the fixture's handle and changes only the opening. The export is written before the
  // opener is tried, so its line is on disk even though the call as a whole fails.
  FailingOpener opener(app_.app());
  auto path = open_diagnostic_session_jsonl(pool(), opener, "s1");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, "No such file or directory");
  EXPECT_EQ(split_lines(file_bytes(folder() / "s1.jsonl")).size(), 1U);
}

TEST_F(DiagnosticExportFile, AnInvalidIdOpensNothing) {
  EXPECT_FALSE(open_diagnostic_session_jsonl(pool(), app_.app(), "::"));
  EXPECT_TRUE(app_.app().opened_paths().empty());
}

TEST(DiagnosticExportCommands, ExportOpenAndClearThroughTheCommandTable) {
  // The commands answer only in an allowed environment, so this has to be set before the first
  // invoke and stay in scope to the end.
  kerbonix::testing::ScopedEnvironment env("test");
  kerbonix::testing::TempApp app;
  kerbonix::testing::TempDir work;
  const fs::path root = fs::canonical(work.path());
  ScopedWorkingDirectory cwd(root);
  db::Pool& pool = *app.state().diagnostics_db;
  add_session(pool, "rec-1");
  add_event(pool, "rec-1", 2, R"({"b":true})");
  add_event(pool, "rec-1", 1, R"({"a":null})");
  // The commands answer with the path as a plain JSON string, so one string serves for all three
  // answers and for reading the file.
  const std::string expected = (export_folder(root) / "rec-1.jsonl").string();

  auto exported = app.invoke("export_diagnostic_log_session_jsonl", Json{{"sessionId", "rec-1"}});
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_EQ(*exported, Json(expected));
  const std::vector<std::string> lines = split_lines(file_bytes(expected));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("seq"), 1);
  EXPECT_EQ(nlohmann::json::parse(lines[1]).at("seq"), 2);

  auto opened = app.invoke("open_diagnostic_log_session_jsonl", Json{{"sessionId", "rec-1"}});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, Json(expected));
  EXPECT_EQ(app.app().opened_paths(), std::vector<fs::path>{fs::path(expected)});

  auto cleared = app.invoke("clear_diagnostic_log_session_export", Json{{"sessionId", "rec-1"}});
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ(*cleared, Json(expected));
  // Opening had just left the file with its lines, so zero bytes here come from the clear command.
  EXPECT_EQ(fs::file_size(expected), 0U);

  auto invalid = app.invoke("export_diagnostic_log_session_jsonl", Json{{"sessionId", "..//"}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "Invalid diagnostics session id.");
}

TEST(DiagnosticExportCommands, OutsideDevAndTestEveryCommandRefusesAndCreatesNothing) {
  kerbonix::testing::TempApp app;
  kerbonix::testing::TempDir work;
  ScopedWorkingDirectory cwd(work.path());
  add_session(*app.state().diagnostics_db, "rec-1");
  const std::vector<const char*> commands{"export_diagnostic_log_session_jsonl", "open_diagnostic_log_session_jsonl",
                                          "clear_diagnostic_log_session_export"};
  // The cast gives every element the type const char*; a bare nullptr would keep the list's type
  // from being deduced. "Test" and "test " show that the name is matched exactly, with no folding
  // of case and no trimming.
  for (const char* env_value : {static_cast<const char*>(nullptr), "Test", "test ", "production"}) {
    // Created inside the loop, so each value is undone before the next one is set.
    kerbonix::testing::ScopedEnvironment env(env_value);
    for (const char* command : commands) {
      auto answer = app.invoke(command, Json{{"sessionId", "rec-1"}});
      ASSERT_FALSE(answer) << command;
      EXPECT_EQ(answer.error().message, "Dev tools are disabled in release builds.") << command;
      // Arguments are read first: a call without the id gets the argument message.
      auto malformed = app.invoke(command, Json::object());
      ASSERT_FALSE(malformed) << command;
      EXPECT_NE(malformed.error().message, "Dev tools are disabled in release builds.") << command;
      EXPECT_NE(malformed.error().message.find("sessionId"), std::string::npos) << malformed.error().message;
    }
  }
  // Checked once after all combinations, so a single command that got past the refusal and wrote
  // or opened something would show here.
  EXPECT_FALSE(fs::exists(work.path() / "debug"));
  EXPECT_TRUE(app.app().opened_paths().empty());
}

}  // namespace kerbonix::diagnostic_log
