/*
 * Exercises the diagnostics database from opening its file, through moving old log tables out of
 * the main database, to indexing stored events again. Apart from the two extraction tests, the
 * tests work on real files in a temporary directory: exec_unchecked changes a file directly, the
 * code under test runs on a pool, and lines reads rows back as text joined with "|". Rows in
 * diagnostic_log_meta hold versions, progress and errors of the backfills, so events and these
 * rows must be in place before a backfill starts. A fake clock takes the place of real pauses, and
 * tests of background runs wait for a shared flag to clear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "db/migrations.hpp"
#include "diagnostic_log/attributes.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/flow_steps.hpp"
#include "diagnostic_log/legacy_move.hpp"
#include "diagnostic_log/maintenance.hpp"
#include "platform/runtime.hpp"
#include "startup_test_support.hpp"
#include "support/faulty_vfs.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::diagnostic_log {
namespace {

using db::testing::exec_unchecked;
using db::testing::lines;
using db::testing::TempDir;

// Sorted because a directory is listed in no fixed order. Gives bare names and doesn't go into
// subdirectories.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(DiagnosticsDatabase, FreshFileHasItsTablesIndexesAndFlowStepMarker) {
  // Declared before the pool, so the directory outlives the pool that works in it.
  TempDir dir;
  auto pool = open_diagnostics_database(dir.path());
  ASSERT_TRUE(pool) << pool.error().message;
  // An exact count: a table added to the schema must be counted here and in the test of damaged
  // files below.
  EXPECT_EQ(lines(**pool, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"5"});
  // The name pattern leaves out the indexes SQLite makes by itself for keys, which begin with
  // sqlite_autoindex.
  EXPECT_EQ(lines(**pool, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            std::vector<std::string>{"23"});
  // A new file gets the flow step marker at once, as there is nothing to scan. No marker for the
  // attribute index is written by opening.
  EXPECT_EQ(lines(**pool, "SELECT key, value FROM diagnostic_log_meta"),
            std::vector<std::string>{"flow_step_extractor_version|1"});
  EXPECT_EQ(lines(**pool, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(DiagnosticsDatabase, ReopeningDropsRetiredIndexesAndKeepsData) {
  TempDir dir;
  {
    // The block gives up this pool before the file is changed from outside, so the open further
    // down is a real second start.
    auto pool = open_diagnostics_database(dir.path());
    ASSERT_TRUE(pool);
  }
  // Brings back an index under a retired name, together with a session that has to survive the
  // clean-up.
  exec_unchecked(dir.path() / kDiagnosticsDatabaseFile,
                 "CREATE INDEX idx_diagnostic_log_event_attributes_run_name ON "
                 "diagnostic_log_event_attributes(run_id, attribute_name);"
                 "INSERT INTO diagnostic_log_sessions VALUES ('s1', 't', NULL, '1', NULL, '[]', '{}', 'c', 'u');");
  auto pool = open_diagnostics_database(dir.path());
  ASSERT_TRUE(pool);
  EXPECT_TRUE(lines(**pool, "SELECT name FROM sqlite_master WHERE name = 'idx_diagnostic_log_event_attributes_run_name'")
                  .empty());
  EXPECT_EQ(lines(**pool, "SELECT id FROM diagnostic_log_sessions"), std::vector<std::string>{"s1"});
}

// Binary mode keeps the bytes as they are on every platform. A file that can't be opened gives an
// empty string.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A current diagnostics file whose schema page is garbage behind an intact
// header: SQLite reports it damaged rather than not a database.
void damage_schema_page(const std::filesystem::path& dir) {
  {
    // Opening once builds the real schema, and the end of the block gives up the pool before the
    // bytes are overwritten.
    auto pool = open_diagnostics_database(dir);
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(pool) << pool.error().message;
  }
  // With both in and out the file keeps its content; out alone would empty it.
  std::fstream file(dir / kDiagnosticsDatabaseFile, std::ios::binary | std::ios::in | std::ios::out);
  // An SQLite file begins with a header of 100 bytes. Writing from there spoils bytes 100 to 299,
  // where the first page's own structure starts, and leaves the header whole.
  file.seekp(100);
  const std::string garbage(200, '\xEE');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// A diagnostics file SQLite reports damaged is set aside (kept, with a UTC
// time suffix) and a fresh one takes its place.
TEST(DiagnosticsDatabase, DamagedFileIsSetAsideAndAFreshOneStarted) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
  } cases[] = {
      {"not a database",
       [](const std::filesystem::path& dir) {
         // The stream is a temporary, so the text is flushed and the file closed at the end of the
         // statement, before the test reads it back.
         std::ofstream(dir / kDiagnosticsDatabaseFile)
             << "this is not an SQLite database, just some text that is long enough to matter";
       }},
      {"damaged pages", damage_schema_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    db::testing::FakeClock clock;  // 2026-05-17T00:00:00Z
    auto file = dir.path() / kDiagnosticsDatabaseFile;
    c.damage(dir.path());
    // Taken before the open, which renames the file.
    const std::string original = file_bytes(file);

    ::testing::internal::CaptureStderr();
    auto pool = open_diagnostics_database_or_start_fresh(dir.path());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pool) << pool.error();

    // The suffix is the fake clock's time in compact form: 2026-05-17T00:00:00Z becomes
    // 20260517T000000Z.
    const std::string aside = std::string(kDiagnosticsDatabaseFile) + ".broken-20260517T000000Z";
    auto names = files_in(dir.path());
    ASSERT_NE(std::ranges::find(names, aside), names.end()) << ::testing::PrintToString(names);
    // Compared inside EXPECT_TRUE so that a failure doesn't print two whole binary files.
    EXPECT_TRUE(file_bytes(dir.path() / aside) == original);
    EXPECT_NE(err.find("diagnostics database could not be opened"), std::string::npos) << err;
    // The message has to name the file that was set aside, so that its data can be found again.
    EXPECT_NE(err.find(aside), std::string::npos) << err;
    EXPECT_EQ(lines(**pool, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"5"});
  }
}

// Only damage is set aside. A file that can't be written now, or whose schema
// statements fail, keeps its sessions where they are: the open fails with
// SQLite's own error, as often as it is tried, and nothing is renamed.
TEST(DiagnosticsDatabase, FailuresOtherThanDamageLeaveTheFileWhereItIs) {
  using Fault = kerbonix::testing::FaultyVfs::Fault;
  struct Case {
    const char* name;
    Fault fault;  // on the diagnostics file, after it was set up
    // Empty means that a normal open builds the file. Otherwise this SQL alone makes it: an events
    // table with just three columns, on which an index over another column fails.
    std::string_view setup;
    std::string_view error;
  } cases[] = {
      {"disk full", Fault::kDiskFull, "", "(code: 13) database or disk is full"},
      {"read-only file", Fault::kReadOnly, "", "(code: 8) attempt to write a readonly database"},
      {"a table an index can't be built on", Fault::kNone,
       "CREATE TABLE diagnostic_log_events (session_id TEXT, seq INTEGER, ts TEXT)", "no such column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / kDiagnosticsDatabaseFile;
    if (c.setup.empty()) {
      auto pool = open_diagnostics_database(dir.path());
      ASSERT_TRUE(pool) << pool.error().message;
    } else {
      exec_unchecked(file, c.setup);
    }
    // Compared at the end only for the rows with a fault. The row without one may have had
    // statements succeed before the failing index.
    const std::string bytes_before = file_bytes(file);

    // Made after the file was set up, so the fault meets only the opens in the loop below.
    kerbonix::testing::FaultyVfs vfs;
    vfs.set_fault(file, c.fault);
    // Repeated because a first failure must not change what the next start finds.
    for (int start = 0; start < 3; ++start) {
      ::testing::internal::CaptureStderr();
      auto pool = open_diagnostics_database_or_start_fresh(dir.path());
      std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(pool);
      EXPECT_NE(pool.error().message.find(c.error), std::string::npos) << pool.error();
      // Silence shows that the path which sets a file aside was not taken; the error reaches the
      // caller through the result alone.
      EXPECT_EQ(err, "");
    }
    for (const std::string& name : files_in(dir.path())) EXPECT_EQ(name.find("broken"), std::string::npos) << name;
    // A write refused by the file system leaves the file's bytes as they were.
    if (c.fault != Fault::kNone) { EXPECT_TRUE(file_bytes(file) == bytes_before); }
  }
}

// Holds the main database and the diagnostics database side by side in one directory, as two
// separate files, with the diagnostics schema already built.
class LegacyMove : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opens the main database without any tables; each test adds the ones it needs.
    main_ = db::testing::open_pool(main_file());
    auto diagnostics = open_diagnostics_database(dir_.path());
    ASSERT_TRUE(diagnostics) << diagnostics.error().message;
    diagnostics_ = *diagnostics;
  }
  std::filesystem::path main_file() const { return dir_.path() / "kerbonix.db"; }

  // Legacy tables as loose as an old file may be: no NOT NULL, no foreign keys.
  void create_legacy_tables() {
    // Writes ledger row 45 and the four old tables. The attribute and flow step tables can be mere
    // stubs, because the move derives those rows again from the event payloads.
    exec_unchecked(main_file(), R"sql(
      CREATE TABLE _migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
        installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL,
        execution_time BIGINT NOT NULL);
      INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES
        (45, 'add diagnostic logs', 1, X'01', 1);
      CREATE TABLE diagnostic_log_sessions (id TEXT PRIMARY KEY, started_at TEXT, stopped_at TEXT, app_version TEXT,
        route TEXT, categories_json TEXT, options_json TEXT, created_at TEXT, updated_at TEXT);
      CREATE TABLE diagnostic_log_events (session_id TEXT, seq INTEGER, ts TEXT, schema_version INTEGER,
        trace_id TEXT, parent_trace_id TEXT, workflow TEXT, listing_id TEXT, run_id TEXT, source_kind TEXT,
        field_path TEXT, route TEXT, app_version TEXT, scope TEXT, event TEXT, category TEXT, payload_json TEXT,
        created_at TEXT);
      CREATE TABLE diagnostic_log_event_attributes (session_id TEXT, seq INTEGER, attribute_path TEXT);
      CREATE TABLE diagnostic_log_flow_steps (session_id TEXT, seq INTEGER);
    )sql");
  }

  // Declared first and so destroyed last, after the fixture has let go of both pools.
  TempDir dir_;
  db::PoolPtr main_;
  db::PoolPtr diagnostics_;
};

TEST_F(LegacyMove, WithoutLegacyTablesOnlyTheLedgerRowGoes) {
  // Row 46 carries the same description as row 45, so the row to remove must be found by its
  // version.
  exec_unchecked(main_file(), R"sql(
    CREATE TABLE _migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, installed_on TIMESTAMP NOT NULL
      DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);
    INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES
      (45, 'add diagnostic logs', 1, X'01', 1), (46, 'add diagnostic logs', 1, X'01', 1);
    CREATE TABLE diagnostic_log_flow_steps (session_id TEXT, seq INTEGER);
  )sql");
  ASSERT_TRUE(move_legacy_diagnostic_log(*main_, *diagnostics_));
  EXPECT_EQ(lines(*main_, "SELECT version FROM _migrations"), std::vector<std::string>{"46"});
  // A flow step table alone doesn't count as an old log, so it is neither moved nor dropped.
  EXPECT_EQ(lines(*main_, "SELECT name FROM sqlite_master WHERE name = 'diagnostic_log_flow_steps'").size(), 1u);
}

TEST_F(LegacyMove, NewDatabaseWithoutLedgerSucceeds) {
  // The ledger table itself doesn't exist yet. The move must neither fail on that nor create
  // anything in the main database.
  ASSERT_TRUE(move_legacy_diagnostic_log(*main_, *diagnostics_));
  EXPECT_TRUE(lines(*main_, "SELECT name FROM sqlite_master").empty());
}

TEST_F(LegacyMove, CopiesWhatFitsPassesOverBadRowsAndDropsTheLegacyTables) {
  create_legacy_tables();
  // One session and three events can't be stored: s-bad has no start time, event 3 has no ts,
  // 'four' is no integer, and s-missing has no session. Event 2 has a payload that isn't JSON but
  // all its columns, so it counts as fitting.
  exec_unchecked(main_file(), R"sql(
    INSERT INTO diagnostic_log_sessions VALUES
      ('s1', '2024-01-01', NULL, '1.0', NULL, '["all"]', '{}', 'c1', 'u1'),
      ('s-bad', NULL, NULL, '1.0', NULL, '[]', '{}', 'c2', 'u2');
    INSERT INTO diagnostic_log_events VALUES
      ('s1', 1, 'ts1', 1, 'tr1', NULL, 'wf', 'L1', NULL, 'ebay', NULL, NULL, '1.0', 'ui', 'apply', 'source',
       '{"flowStep":{"flowId":"f1","phase":"commit"},"matchScore":0.92,"used":true,"reason":" kept "}', 'c1'),
      ('s1', 2, 'ts2', 1, 'tr2', NULL, 'wf', NULL, NULL, NULL, NULL, NULL, '1.0', 'ui', 'apply', 'source',
       '{not json', 'c1'),
      ('s1', 3, NULL, 1, 'tr3', NULL, 'wf', NULL, NULL, NULL, NULL, NULL, '1.0', 'ui', 'apply', 'source', '{}', 'c1'),
      ('s1', 'four', 'ts4', 1, 'tr4', NULL, 'wf', NULL, NULL, NULL, NULL, NULL, '1.0', 'ui', 'apply', 'source', '{}',
       'c1'),
      ('s-missing', 1, 'ts5', 1, 'tr5', NULL, 'wf', NULL, NULL, NULL, NULL, NULL, '1.0', 'ui', 'apply', 'source',
       '{}', 'c1');
  )sql");
  // A row already present keeps its created_at and takes the legacy values.
  exec_unchecked(dir_.path() / kDiagnosticsDatabaseFile,
                 "INSERT INTO diagnostic_log_sessions VALUES ('s1', 'old', 'old', '0.9', 'r', '[]', '{}', 'c0', 'u0')");

  ::testing::internal::CaptureStderr();
  auto moved = move_legacy_diagnostic_log(*main_, *diagnostics_);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(moved) << moved.error();

  EXPECT_NE(err.find("passed over 1 sessions and 3 events"), std::string::npos) << err;
  // Only created_at keeps the value c0 of the row that was there. The others come from the old
  // database, even where that means NULL: stopped_at goes from 'old' to nothing.
  EXPECT_EQ(lines(*diagnostics_, "SELECT id, started_at, stopped_at, app_version, route, created_at, updated_at FROM "
                                 "diagnostic_log_sessions"),
            std::vector<std::string>{"s1|2024-01-01|<null>|1.0|<null>|c0|u1"});
  // Payloads are copied letter for letter, the unreadable one and the spaces around " kept "
  // included.
  EXPECT_EQ(lines(*diagnostics_, "SELECT session_id, seq, payload_json FROM diagnostic_log_events ORDER BY seq"),
            (std::vector<std::string>{
                R"(s1|1|{"flowStep":{"flowId":"f1","phase":"commit"},"matchScore":0.92,"used":true,"reason":" kept "})",
                "s1|2|{not json"}));
  // Derived from the payload during the move. Text is trimmed, names are turned into snake case,
  // and the listing and source kind are taken from the event. The phase inside flowStep gives no
  // attribute, and event 2, whose payload isn't JSON, gives none at all.
  EXPECT_EQ(lines(*diagnostics_, "SELECT seq, attribute_path, attribute_name, value_type, value_number, value_text, "
                                 "value_bool, value_unit, listing_id, source_kind FROM diagnostic_log_event_attributes "
                                 "ORDER BY seq, attribute_path"),
            (std::vector<std::string>{"1|$.matchScore|match_score|number|0.92|<null>|<null>|score|L1|ebay",
                                      "1|$.reason|reason|text|<null>|kept|<null>|<null>|L1|ebay",
                                      "1|$.used|used|bool|<null>|<null>|1|<null>|L1|ebay"}));
  // The payload states no invariant status, so the step gets not_checked; the workflow and
  // created_at come from the event.
  EXPECT_EQ(lines(*diagnostics_, "SELECT seq, flow_id, phase, workflow, invariant_status, created_at FROM "
                                 "diagnostic_log_flow_steps"),
            std::vector<std::string>{"1|f1|commit|wf|not_checked|c1"});

  // The stub tables go as well, not only the two whose rows were copied.
  EXPECT_TRUE(lines(*main_, "SELECT name FROM sqlite_master WHERE name LIKE 'diagnostic_log_%'").empty());
  EXPECT_TRUE(lines(*main_, "SELECT version FROM _migrations").empty());

  // Nothing left to move: a second start is quiet and changes nothing.
  auto before = lines(*diagnostics_, "SELECT * FROM diagnostic_log_events");
  ::testing::internal::CaptureStderr();
  // The tables and the ledger row are gone by now, so this call has to find nothing and leave the
  // copied rows alone.
  ASSERT_TRUE(move_legacy_diagnostic_log(*main_, *diagnostics_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lines(*diagnostics_, "SELECT * FROM diagnostic_log_events"), before);
}

TEST_F(LegacyMove, RefusedCopyKeepsLegacyTablesAndStartUpGoesOn) {
  create_legacy_tables();
  exec_unchecked(main_file(),
                 "INSERT INTO diagnostic_log_sessions VALUES ('s1', 't', NULL, '1.0', NULL, '[]', '{}', 'c', 'u')");
  // The trigger makes each insert of a session fail, so the copy is refused in the diagnostics
  // database while the main one is healthy.
  exec_unchecked(dir_.path() / kDiagnosticsDatabaseFile,
                 "CREATE TRIGGER refuse BEFORE INSERT ON diagnostic_log_sessions BEGIN SELECT RAISE(ABORT, 'disk "
                 "refused'); END;");
  ::testing::internal::CaptureStderr();
  auto moved = move_legacy_diagnostic_log(*main_, *diagnostics_);
  std::string err = ::testing::internal::GetCapturedStderr();
  // A refused copy is reported on standard error but returned as success, so the caller can't tell
  // it from a finished move by the result.
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_NE(err.find("could not be moved"), std::string::npos) << err;
  EXPECT_EQ(lines(*main_, "SELECT id FROM diagnostic_log_sessions"), std::vector<std::string>{"s1"});
  // The ledger row goes even though the old tables stay.
  EXPECT_TRUE(lines(*main_, "SELECT version FROM _migrations").empty());
  EXPECT_TRUE(lines(*diagnostics_, "SELECT id FROM diagnostic_log_sessions").empty());
}

// A missing column is treated more strictly than a refused copy: the move returns the error and
// changes neither database, the ledger row included.
TEST_F(LegacyMove, ATableLackingASelectedColumnFailsTheMoveAndKeepsEverything) {
  struct Case {
    const char* name;
    const char* table;
    // Dropped from a table that is otherwise complete, so the error can have no other cause.
    const char* column;
    const char* error;
  } cases[] = {
      {"sessions without route", "diagnostic_log_sessions", "route",
       "error returned from database: (code: 1) no such column: route"},
      {"events without schema_version", "diagnostic_log_events", "schema_version",
       "error returned from database: (code: 1) no such column: schema_version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes its main database for good, so it gets a directory of its own instead of
    // the fixture's.
    TempDir dir;
    auto main = db::testing::open_pool(dir.path() / "kerbonix.db");
    auto diagnostics = open_diagnostics_database(dir.path());
    ASSERT_TRUE(diagnostics) << diagnostics.error().message;
    // Both tables hold a row, so dropping or emptying one of them would show.
    exec_unchecked(dir.path() / "kerbonix.db", R"sql(
      CREATE TABLE _migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
        installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL,
        execution_time BIGINT NOT NULL);
      INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES
        (45, 'add diagnostic logs', 1, X'01', 1);
      CREATE TABLE diagnostic_log_sessions (id TEXT PRIMARY KEY, started_at TEXT, stopped_at TEXT, app_version TEXT,
        route TEXT, categories_json TEXT, options_json TEXT, created_at TEXT, updated_at TEXT);
      CREATE TABLE diagnostic_log_events (session_id TEXT, seq INTEGER, ts TEXT, schema_version INTEGER,
        trace_id TEXT, parent_trace_id TEXT, workflow TEXT, listing_id TEXT, run_id TEXT, source_kind TEXT,
        field_path TEXT, route TEXT, app_version TEXT, scope TEXT, event TEXT, category TEXT, payload_json TEXT,
        created_at TEXT);
      CREATE TABLE diagnostic_log_flow_steps (session_id TEXT, seq INTEGER);
      INSERT INTO diagnostic_log_sessions VALUES ('s1', 't', NULL, '1.0', NULL, '[]', '{}', 'c', 'u');
      INSERT INTO diagnostic_log_events VALUES ('s1', 1, 'ts1', 1, 'tr1', NULL, 'wf', NULL, NULL, NULL, NULL, NULL,
        '1.0', 'ui', 'apply', 'source', '{}', 'c1');
    )sql");
    exec_unchecked(dir.path() / "kerbonix.db",
                   std::string("ALTER TABLE ") + c.table + " DROP COLUMN " + c.column);

    auto moved = move_legacy_diagnostic_log(*main, **diagnostics);
    ASSERT_FALSE(moved) << "a table of another shape must not be dropped as if it were empty";
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(lines(*main, "SELECT name FROM sqlite_master WHERE name LIKE 'diagnostic_log_%' ORDER BY name"),
              (std::vector<std::string>{"diagnostic_log_events", "diagnostic_log_flow_steps",
                                        "diagnostic_log_sessions"}));
    EXPECT_EQ(lines(*main, "SELECT count(*) FROM diagnostic_log_events"), std::vector<std::string>{"1"});
    EXPECT_EQ(lines(*main, "SELECT version FROM _migrations"), std::vector<std::string>{"45"});
    // In the second case the sessions themselves could be read, yet none may arrive: the copy is
    // all or nothing.
    EXPECT_TRUE(lines(**diagnostics, "SELECT id FROM diagnostic_log_sessions").empty());
    EXPECT_TRUE(lines(**diagnostics, "SELECT seq FROM diagnostic_log_events").empty());
  }
}

TEST(AttributeExtraction, NamesUnitsAndFilters) {
  // An underscore goes in before a capital that follows a small letter or a digit, so "value2X"
  // becomes "value2_x", while "IDValue" has no such place and becomes "idvalue". Runs of
  // separators shrink to one, those at the ends go, and a name of nothing but "é" ends up empty.
  struct NameCase {
    const char* key;
    const char* name;
  } names[] = {{"Confidence Pending", "confidence_pending"}, {"confidence-pending", "confidence_pending"},
               {"__confidence__pending__", "confidence_pending"}, {"confidencePending", "confidence_pending"},
               {"IDValue", "idvalue"}, {"matchScore", "match_score"}, {"value2X", "value2_x"}, {"é", ""}};
  for (const auto& c : names) EXPECT_EQ(normalize_attribute_name(c.key), c.name) << c.key;

  // Some entries must give nothing: a number for phase, a text for used, a blank reason, all of
  // dom, and source below the top level. The key phase under candidates is kept at the top level
  // but dropped inside the rows array.
  auto payload = nlohmann::json::parse(R"({
    "trigger_age_ms": 12, "display_percent": 50, "result_index": 2, "support_count": 3,
    "phase": 3, "used": "true", "transition_animate_percent": true,
    "candidates": {"phase": "kept"}, "rows": [{"candidates": [{"phase": "dropped"}]}],
    "dom": {"phase": "hidden"}, "source": "ebay", "nested": {"source": "hidden", "source_kind": "discogs"},
    "assessment_source_ids": ["a", ["b"]], "reason": "   "
  })");
  std::vector<std::string> got;
  // The JSON library keeps object keys sorted, so the attributes come in alphabetical order, not
  // in the order of the payload above.
  for (const auto& a : extract_event_attributes(payload)) {
    std::string value;
    // The value holds one of three types, so just one of these lines applies. For a number only
    // the unit is noted, as the unit is what the key's name decides.
    if (auto n = std::get_if<AttributeNumber>(&a.value)) value = "number:" + n->unit;
    if (auto t = std::get_if<std::string>(&a.value)) value = "text:" + *t;
    if (auto b = std::get_if<bool>(&a.value)) value = *b ? "bool:true" : "bool:false";
    got.push_back(a.attribute_path + " " + a.attribute_name + " " + value);
  }
  // The unit follows the ending of the name, but the type comes from the value:
  // transition_animate_percent is true and so stays a flag without a unit. Nested lists are
  // followed, and each element gets its own path under one shared name.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "$.assessment_source_ids[0] assessment_source_ids text:a",
                     "$.assessment_source_ids[1][0] assessment_source_ids text:b",
                     "$.candidates.phase phase text:kept",
                     "$.display_percent display_percent number:percent",
                     "$.nested.source_kind source_kind text:discogs",
                     "$.result_index result_index number:index",
                     "$.source source text:ebay",
                     "$.support_count support_count number:score",
                     "$.transition_animate_percent transition_animate_percent bool:true",
                     "$.trigger_age_ms trigger_age_ms number:milliseconds",
                 }));

  nlohmann::json deep = {{"phase", "x"}};
  // Seven wrappers around the innermost object make eight containers, the deepest that is still
  // read. The extra one added below makes nine and yields nothing.
  for (int i = 0; i < 7; ++i) deep = {{"a", deep}};
  EXPECT_EQ(extract_event_attributes(deep).size(), 1u);  // eight containers, the payload counted
  EXPECT_TRUE(extract_event_attributes({{"a", deep}}).empty());

  nlohmann::json many = nlohmann::json::object();
  // The numbers are padded to three digits so that sorted order is counting order. Of the keys
  // k000 to k129, the first 120 end with k119.
  for (int i = 0; i < 130; ++i) many[fmt::format("k{:03}", i)] = {{"score", i}};
  auto capped = extract_event_attributes(many);
  ASSERT_EQ(capped.size(), 120u);
  EXPECT_EQ(capped.back().attribute_path, "$.k119.score");
}

TEST(FlowStepExtraction, KeysAliasesAndFallbacks) {
  // The second argument is the event's own workflow, used when the payload names none.
  auto step = [](const char* json) { return extract_flow_step(nlohmann::json::parse(json), "event-workflow"); };
  // A flowStep object wins over the keys beside it, so "inner" is taken and not "top". For the
  // index 2.5 is no integer, so the other spelling is tried, and " -3 " is trimmed and read as -3.
  auto nested = step(R"({"flowId":"top","flowStep":{"flow_id":"inner","workflowPhase":"p","entityIndex":2.5,
                         "entity_index":" -3 "}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->flow_id, "inner");
  EXPECT_EQ(nested->workflow, "event-workflow");
  EXPECT_EQ(nested->invariant_status, "not_checked");
  EXPECT_EQ(nested->entity_index, -3);
  // An empty flowStep object still hides the keys beside it, which would have been enough on their
  // own.
  EXPECT_FALSE(step(R"({"flowStep":{},"flowId":"f","phase":"p"})"));
  // A flow id without a phase makes no step.
  EXPECT_FALSE(step(R"({"flowId":"f"})"));
  // A flowStep that isn't an object is ignored and the top-level keys count. The blank flowId
  // gives way to flow_id, the number and the flag become text, and "1e3" is not accepted as an
  // integer.
  auto numbers = step(R"({"flowStep":"x","flowId":"  ","flow_id":17,"phase":true,"entityIndex":"1e3"})");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->flow_id, "17");
  EXPECT_EQ(numbers->phase, "true");
  EXPECT_FALSE(numbers->entity_index);
  // A long reason is shortened, not refused: 300 letters come back as 240.
  auto long_reason = step((R"({"flowId":"f","phase":"p","reason":")" + std::string(300, 'r') + "\"}").c_str());
  ASSERT_TRUE(long_reason);
  EXPECT_EQ(long_reason->reason->size(), 240u);
}

// Starts each test with two stopped sessions, a and b, and no events. The flow step tests further
// down use the same fixture under another name.
class AttributeMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = open_diagnostics_database(dir_.path());
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    exec_unchecked(file(), "INSERT INTO diagnostic_log_sessions VALUES ('a', 't', 'stopped', '1', NULL, '[]', '{}', "
                           "'2020-01-01T00:00:00Z', 'u');"
                           "INSERT INTO diagnostic_log_sessions VALUES ('b', 't', 'stopped', '1', NULL, '[]', '{}', "
                           "'2020-01-01T00:00:00Z', 'u');");
  }
  std::filesystem::path file() const { return dir_.path() / kDiagnosticsDatabaseFile; }
  // Stores events numbered 1 to count directly in the table, so they have neither attributes nor
  // flow steps until a backfill runs. The payload goes into the SQL unescaped and must not contain
  // a single quote.
  void add_events(std::string_view session, int count, std::string_view payload) {
    std::string sql;
    for (int i = 1; i <= count; ++i) {
      sql += fmt::format("INSERT INTO diagnostic_log_events VALUES ('{}', {}, 'ts', 1, 'tr', NULL, 'wf', NULL, NULL, "
                         "NULL, NULL, NULL, '1', 'ui', 'e', 'c', '{}', '2020-01-01T00:00:00Z');",
                         session, i, payload);
    }
    exec_unchecked(file(), sql);
  }

  TempDir dir_;
  db::PoolPtr pool_;
};

TEST_F(AttributeMaintenance, ReindexesEveryEventInChunksAndRecordsTheVersion) {
  db::testing::FakeClock clock;
  add_events("a", 150, R"({"score":1})");
  add_events("b", 100, R"({"score":2})");
  // An older version marker makes the run necessary, and the error record is what an earlier
  // failed run would have left.
  exec_unchecked(file(), "INSERT INTO diagnostic_log_meta VALUES ('event_attribute_extractor_version', '2', 't');"
                         "INSERT INTO diagnostic_log_meta VALUES ('event_attribute_extractor_backfill_error', '{}', 't');");
  auto run = backfill_event_attributes(*pool_);
  ASSERT_TRUE(run) << run.error();
  // Equal lowest and highest scores show that each event's attribute came from its own session's
  // payload.
  EXPECT_EQ(lines(*pool_, "SELECT session_id, count(*), min(value_number), max(value_number) FROM "
                          "diagnostic_log_event_attributes GROUP BY session_id"),
            (std::vector<std::string>{"a|150|1|1", "b|100|2|2"}));
  // Success writes the new version and clears the old error record; no progress record stays
  // behind either.
  EXPECT_EQ(lines(*pool_, "SELECT key, value FROM diagnostic_log_meta ORDER BY key"),
            (std::vector<std::string>{"event_attribute_extractor_version|3", "flow_step_extractor_version|1"}));
  // Three chunks of 100, 100 and 50, each followed by the short pause.
  EXPECT_EQ(std::ranges::count(clock.sleeps(), std::chrono::milliseconds{25}), 3);

  // Emptying the table makes a second run visible: if it scanned the events again, the count would
  // not be 0.
  exec_unchecked(file(), "DELETE FROM diagnostic_log_event_attributes");
  ASSERT_TRUE(backfill_event_attributes(*pool_));
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_event_attributes"), std::vector<std::string>{"0"})
      << "with the marker at 3 nothing runs";
}

TEST_F(AttributeMaintenance, ResumesAfterItsProgressRecord) {
  db::testing::FakeClock clock;
  add_events("a", 3, R"({"score":1})");
  add_events("b", 3, R"({"score":2})");
  // Events are taken by session and then by number. The record says that everything up to event 2
  // of b is done for version 3, so only event 3 of b is left.
  exec_unchecked(file(), R"(INSERT INTO diagnostic_log_meta VALUES ('event_attribute_extractor_backfill_progress',
                           '{"seq":2,"sessionId":"b","targetVersion":"3"}', 't'))");
  ASSERT_TRUE(backfill_event_attributes(*pool_));
  EXPECT_EQ(lines(*pool_, "SELECT session_id, seq FROM diagnostic_log_event_attributes"),
            std::vector<std::string>{"b|3"});
}

TEST_F(AttributeMaintenance, UnreadableEventsArePassedOverAndTheLineNamesTheFirst) {
  db::testing::FakeClock clock;
  add_events("a", 3, R"({"score":1})");
  add_events("b", 120, R"({"score":2})");  // a second chunk, with a damaged row of its own
  // Three kinds of damage: a payload that isn't JSON, a blob in a required text column, and
  // another blob in the second chunk. The first chunk holds the 3 events of a and 97 of b, so
  // event 110 of b falls into the second.
  exec_unchecked(file(), "UPDATE diagnostic_log_events SET payload_json = '{broken' WHERE session_id = 'a' AND seq = 2;"
                         "UPDATE diagnostic_log_events SET scope = x'00' WHERE session_id = 'a' AND seq = 3;"
                         "UPDATE diagnostic_log_events SET ts = x'00' WHERE session_id = 'b' AND seq = 110");
  ::testing::internal::CaptureStderr();
  auto run = backfill_event_attributes(*pool_);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run) << run.error();
  // Damage is counted over all chunks but told in one line, which quotes only the first event.
  EXPECT_NE(err.find("passed over 3 stored events that could not be read (payload not JSON or a required column "
                     "empty). First: Invalid diagnostic payload JSON for session a, seq 2: key must be a string at "
                     "line 1 column 2\n"),
            std::string::npos)
      << err;
  // Only event 110 is missing, so one damaged row doesn't cost the other rows of its chunk.
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_event_attributes WHERE session_id = 'b'"),
            std::vector<std::string>{"119"});
  EXPECT_EQ(lines(*pool_, "SELECT seq FROM diagnostic_log_event_attributes WHERE session_id = 'a'"),
            std::vector<std::string>{"1"});
  // The version is recorded in spite of the damage, so the unreadable events don't cause another
  // full scan at the next start.
  EXPECT_EQ(lines(*pool_, "SELECT value FROM diagnostic_log_meta WHERE key = 'event_attribute_extractor_version'"),
            std::vector<std::string>{"3"});
}

TEST_F(AttributeMaintenance, SpawnedOnceAndRunsInTheBackground) {
  db::testing::FakeClock clock;
  add_events("a", 2, R"({"score":1})");
  // The caller and the background run share this flag: starting sets it, the end of the run clears
  // it, and while it is set another start is turned down.
  const auto running = std::make_shared<std::atomic<bool>>(false);
  {
    platform::Runtime runtime(1);
    EXPECT_TRUE(spawn_diagnostic_attribute_index_maintenance_once(runtime, pool_, running));
    EXPECT_FALSE(spawn_diagnostic_attribute_index_maintenance_once(runtime, pool_, running));
    // Before the runtime goes: its end is a stop, which would cut the run short.
    EXPECT_TRUE(testing::spin_until([&] { return !running->load(); })) << "the run clears its flag";
  }
  // The first pause is the start delay, taken before the events are read.
  EXPECT_EQ(clock.sleeps().front(), std::chrono::milliseconds{1000});
  EXPECT_EQ(lines(*pool_, "SELECT count(*) FROM diagnostic_log_event_attributes"), std::vector<std::string>{"2"});
  // The earlier runtime ended with its block, so the second start needs a new one.
  platform::Runtime runtime(1);
  EXPECT_TRUE(spawn_diagnostic_attribute_index_maintenance_once(runtime, pool_, running)) << "a later call starts a new run";
}


// A face that ends cuts the run short: serve and the window ask the runtime to
// stop and then close the databases; invoke closes them once its command and
// the command's follow-up work are done. Either way the run ends without a
// word and without an error record, and the next start goes on after the last
// chunk it finished.
TEST_F(AttributeMaintenance, AStopThatCutsTheRunEndsItQuietlyAndTheNextStartGoesOn) {
  struct Case {
    const char* name;
    std::chrono::milliseconds cut_after;  // the pause after which the face ends
    bool asks_to_stop;                    // before it closes the databases
    std::vector<std::string> meta_after_cut;
    // Out of 250 events, a cut after the first chunk of 100 leaves 150, and a cut during the start
    // delay leaves all 250.
    std::string indexed_by_the_next_start;
  };
  // The first 100 events all belong to a, which has 150, so the first chunk ends at its event 100.
  const std::string after_first_chunk =
      R"(event_attribute_extractor_backfill_progress|{"seq":100,"sessionId":"a","targetVersion":"3"})";
  const std::vector<Case> cases = {
      {"serve stops between two chunks", kAttributeBackfillChunkPause, true,
       {after_first_chunk, "event_attribute_extractor_version|2"}, "150"},
      {"invoke closes its databases between two chunks", kAttributeBackfillChunkPause, false,
       {after_first_chunk, "event_attribute_extractor_version|2"}, "150"},
      {"serve stops before the run began", kAttributeIndexMaintenanceStartDelay, true,
       {"event_attribute_extractor_version|2"}, "250"},
  };
  add_events("a", 150, R"({"score":1})");
  add_events("b", 100, R"({"score":2})");
  const auto running = std::make_shared<std::atomic<bool>>(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the index back to version 2 with no attributes, progress or error, so that no case
    // inherits the state of the one before. The events themselves stay.
    exec_unchecked(file(), "DELETE FROM diagnostic_log_event_attributes; DELETE FROM diagnostic_log_meta WHERE key "
                           "LIKE 'event_attribute_extractor%'; INSERT INTO diagnostic_log_meta VALUES "
                           "('event_attribute_extractor_version', '2', 't')");
    // A pool for this case alone, because the case closes it; the fixture's pool stays open.
    auto opened = open_diagnostics_database(dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    db::PoolPtr pool = *opened;
    db::testing::FakeClock clock;
    std::string err;
    bool cut = false;
    {
      platform::Runtime runtime(1);
      // The run's own pause is the moment of the cut, so the test knows exactly which chunk was
      // finished last.
      clock.on_sleep([&] {
        // The newest recorded pause is the one in progress. Pauses of another length, and those
        // after the cut, pass without effect.
        if (cut || clock.sleeps().back() != c.cut_after) return;
        cut = true;
        // The stop must be asked for before the databases close, in the order the serve case
        // describes.
        if (c.asks_to_stop) runtime.request_stop();
        pool->close();
      });
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(spawn_diagnostic_attribute_index_maintenance_once(runtime, pool, running));
      const bool ended = testing::spin_until([&] { return !running->load(); });
      err = ::testing::internal::GetCapturedStderr();
      // Checked only after the capture has ended, so that a failure doesn't leave standard error
      // redirected.
      ASSERT_TRUE(ended);
      // Without this, a run that never met the chosen pause could finish quietly and look like a
      // clean cut.
      EXPECT_TRUE(cut);
      // The hook refers to the runtime, which ends with this block, so it must be removed while
      // that still exists.
      clock.on_sleep({});
    }
    EXPECT_EQ(err, "");
    auto again = open_diagnostics_database(dir_.path());
    ASSERT_TRUE(again) << again.error().message;
    // Lists every row of the attribute index, so an error record left by the cut would show up
    // here.
    EXPECT_EQ(lines(**again, "SELECT key, value FROM diagnostic_log_meta WHERE key LIKE 'event_attribute%' ORDER BY "
                             "key"),
              c.meta_after_cut);

    // The next start: the events after the last finished chunk are indexed,
    // the ones before it not again.
    exec_unchecked(file(), "DELETE FROM diagnostic_log_event_attributes");
    platform::Runtime next(1);
    ASSERT_TRUE(spawn_diagnostic_attribute_index_maintenance_once(next, *again, running));
    ASSERT_TRUE(testing::spin_until([&] { return !running->load(); }));
    // The attributes were deleted before this start, so the count shows just the events it indexed
    // by itself.
    EXPECT_EQ(lines(**again, "SELECT count(*) FROM diagnostic_log_event_attributes"),
              std::vector<std::string>{c.indexed_by_the_next_start});
    // Once the rest is done the progress record goes and the marker reaches 3.
    EXPECT_EQ(lines(**again, "SELECT key, value FROM diagnostic_log_meta WHERE key LIKE 'event_attribute%'"),
              std::vector<std::string>{"event_attribute_extractor_version|3"});
  }
}

// A run that fails of itself, with no stop in sight, still leaves its error
// record and its line.
TEST_F(AttributeMaintenance, AFailureOfItsOwnIsRecordedAndReported) {
  db::testing::FakeClock clock;
  add_events("a", 3, R"({"score":1})");
  // Every write of an attribute now fails although the database is open and no stop was asked for.
  exec_unchecked(file(), "DROP TABLE diagnostic_log_event_attributes");
  const auto running = std::make_shared<std::atomic<bool>>(false);
  platform::Runtime runtime(1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spawn_diagnostic_attribute_index_maintenance_once(runtime, pool_, running));
  const bool ended = testing::spin_until([&] { return !running->load(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  const std::string message = "error returned from database: (code: 1) no such table: diagnostic_log_event_attributes";
  // The same message goes to standard error and into the record below, so a change of its wording
  // has to be made in both.
  EXPECT_NE(err.find("Diagnostic attribute index maintenance failed: " + message + "\n"), std::string::npos) << err;
  // The record also names the version the failed run was aiming for.
  EXPECT_EQ(lines(*pool_, "SELECT value FROM diagnostic_log_meta WHERE key = 'event_attribute_extractor_backfill_error'"),
            std::vector<std::string>{R"({"error":")" + message + R"(","targetVersion":"3"})"});
}

using FlowStepBackfill = AttributeMaintenance;

struct BackfillCase {
  const char* name;
  const char* before;  // run after the events are stored
  // The expected rows as session, number and phase.
  std::vector<std::string> flow_steps;
};

TEST_F(FlowStepBackfill, TheMarkerAndExistingRowsDecideWhatIsScanned) {
  // The stored events say phase p while rows put in beforehand say old, so the phase tells whether
  // a row was written by the backfill or kept.
  constexpr const char* kStep = R"({"flowId":"f","phase":"p"})";
  // With the marker missing, rows that exist are taken as proof of an earlier scan, so event 2
  // stays without a step. With an outdated marker the same rows only exempt their own events, and
  // event 2 gets its step.
  const BackfillCase cases[] = {
      {"marker current: nothing is scanned", "", {}},
      {"no marker, no rows: every event is scanned", "DELETE FROM diagnostic_log_meta", {"a|1|p", "a|2|p"}},
      {"no marker, some rows: nothing is scanned",
       "DELETE FROM diagnostic_log_meta; INSERT INTO diagnostic_log_flow_steps (session_id, seq, flow_id, workflow, "
       "phase, invariant_status, ts, event, category, created_at) VALUES ('a', 1, 'f', 'wf', 'old', 'not_checked', "
       "'ts', 'e', 'c', 'x')",
       {"a|1|old"}},
      {"another version: only events without a row, old rows kept",
       "UPDATE diagnostic_log_meta SET value = '0'; INSERT INTO diagnostic_log_flow_steps (session_id, seq, flow_id, "
       "workflow, phase, invariant_status, ts, event, category, created_at) VALUES ('a', 1, 'f', 'wf', 'old', "
       "'not_checked', 'ts', 'e', 'c', 'x')",
       {"a|1|old", "a|2|p"}},
  };
  for (const BackfillCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with no events or steps and a current marker. The events must be stored
    // before the case's own SQL, whose rows refer to them.
    exec_unchecked(file(), "DELETE FROM diagnostic_log_flow_steps; DELETE FROM diagnostic_log_events; DELETE FROM "
                           "diagnostic_log_meta; INSERT INTO "
                           "diagnostic_log_meta VALUES ('flow_step_extractor_version', '1', 't')");
    add_events("a", 2, kStep);
    exec_unchecked(file(), c.before);
    auto run = backfill_flow_steps(*pool_);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(lines(*pool_, "SELECT session_id, seq, phase FROM diagnostic_log_flow_steps ORDER BY seq"),
              c.flow_steps);
    // Every case ends with a current marker, also the one where rows existed and nothing was
    // scanned.
    EXPECT_EQ(lines(*pool_, "SELECT value FROM diagnostic_log_meta WHERE key = 'flow_step_extractor_version'"),
              std::vector<std::string>{"1"});
  }
}

struct DamagedEventCase {
  const char* damage;  // run on three stored events with a flow step each
  const char* line;    // the whole standard-error line after the level
  // The numbers of the events that still have a flow step afterwards.
  std::vector<std::string> flow_steps;
};

// One damaged row must not keep the program from starting: it is passed over,
// counted, and the line names the first such event with the reader's message.
TEST_F(FlowStepBackfill, DamagedEventsArePassedOverAndTheLineNamesTheFirst) {
  // In the first case the broken payload of event 1 is not counted: it gives no step, but only a
  // column that can't be read is reported. In the last case event 3 is damaged first, yet event 1
  // is named, since the scan goes by number.
  const DamagedEventCase cases[] = {
      {"UPDATE diagnostic_log_events SET payload_json = '{broken' WHERE seq = 1;"
       "UPDATE diagnostic_log_events SET ts = CAST(x'ff' AS TEXT) WHERE seq = 2",
       "1 stored diagnostic event(s) could not be read and were left without a flow step. First: The event of "
       "session a, seq 2 could not be read: error occurred while decoding column \"ts\": the text is not valid UTF-8",
       {"3"}},
      {"UPDATE diagnostic_log_events SET event = x'00ff' WHERE seq = 3",
       "1 stored diagnostic event(s) could not be read and were left without a flow step. First: The event of "
       "session a, seq 3 could not be read: error occurred while decoding column \"event\": expected TEXT, found BLOB",
       {"1", "2"}},
      {"UPDATE diagnostic_log_events SET seq = 'second' WHERE seq = 2",
       "1 stored diagnostic event(s) could not be read and were left without a flow step. First: The event of "
       "session a without a sequence number could not be read: the event has no sequence number",
       {"1", "3"}},
      {"UPDATE diagnostic_log_events SET category = x'01' WHERE seq = 3;"
       "UPDATE diagnostic_log_events SET created_at = x'02' WHERE seq = 1",
       "2 stored diagnostic event(s) could not be read and were left without a flow step. First: The event of "
       "session a, seq 1 could not be read: error occurred while decoding column \"created_at\": expected TEXT, "
       "found BLOB",
       {"2"}},
  };
  for (const DamagedEventCase& c : cases) {
    SCOPED_TRACE(c.damage);
    // Gives up the fixture's pool so that the open below is a new start on the damaged file.
    pool_.reset();
    exec_unchecked(file(), "DELETE FROM diagnostic_log_flow_steps; DELETE FROM diagnostic_log_events;");
    add_events("a", 3, R"({"flowId":"f","phase":"p"})");
    exec_unchecked(file(), c.damage);
    // With neither a marker nor any steps, opening has to scan every event. This comes last
    // because the reset above leaves the marker in place.
    exec_unchecked(file(), "DELETE FROM diagnostic_log_meta");
    ::testing::internal::CaptureStderr();
    // The flow step backfill runs as part of opening, so its message appears here without a
    // separate call.
    auto reopened = open_diagnostics_database(dir_.path());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reopened) << reopened.error().message;
    // The line break at the end makes sure that nothing follows the expected message on its line.
    EXPECT_NE(err.find(std::string(c.line) + "\n"), std::string::npos) << err;
    EXPECT_EQ(lines(**reopened, "SELECT seq FROM diagnostic_log_flow_steps ORDER BY seq"), c.flow_steps);
    EXPECT_EQ(lines(**reopened, "SELECT count(*) FROM diagnostic_log_events"), std::vector<std::string>{"3"})
        << "nothing stored is removed";
    // Handed back to the fixture, so the next case can give it up before it changes the file.
    pool_ = *reopened;
  }
}

}  // namespace
}  // namespace kerbonix::diagnostic_log
