/*
 * Drives the whole database start-up against real SQLite files in a temporary folder, then checks
 * what is left on disk, in the tables and on standard error. Tests share one shape: a first start
 * builds the databases, raw SQL puts them into the state under test, another start runs, and
 * queries compare the outcome with exact text. State from an earlier start is usually released
 * before the files are edited or started again, because it holds open connections. The cases cover
 * first and repeated starts, upgrades, refusals, damaged files and rows, and starts that run
 * beside each other or beside a busy writer.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/source_dir.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "records/encode.hpp"
#include "diagnostic_log/db.hpp"
#include "startup_test_support.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::db::testing {
namespace {

using kerbonix::testing::ScopedEnvironment;
using startup::initialize_database;

namespace fs = std::filesystem;

// Only the nine permission bits are kept, so the file type never enters the comparison. If stat
// fails, the expectation is recorded and the zeroed struct yields 0, which also fails against 0700
// or 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Each test gets its own temporary tree, with data under appdata and resources under app, so no
// test sees the databases of another.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(resources() / "resources");
    // Start-up reads its default settings from the resource folder and fails without them, so each
    // test begins with a copy of the real file.
    fs::copy_file(kerbonix::testing::source_dir() / "resources" / "default_settings.json",
                  resources() / "resources" / "default_settings.json");
  }

  fs::path base() const { return temp_.path() / "appdata" / "com.kerbonix.test"; }
  fs::path resources() const { return temp_.path() / "app"; }
  fs::path data() const { return base(); }

  // Returns the result as it is, for tests that expect a refusal or want the error text. The app
  // handle is local and gone on return, while the state lives on with the caller.
  Result<std::shared_ptr<AppState>> start() {
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
    return initialize_database(app);  // the handle waits for its background tasks
  }
  // For starts that must succeed. A failure is recorded without ending the test and comes back as
  // a null pointer, so a caller that goes on to use the state has to assert on it first.
  std::shared_ptr<AppState> start_ok() {
    auto state = start();
    EXPECT_TRUE(state) << state.error();
    return state ? *state : nullptr;
  }

  // The fixed sort orders make two snapshots comparable with a plain ==. It covers the schema, the
  // migration ledger and the settings, but not the listings or other data rows; full_dump reads
  // those too.
  std::vector<std::string> snapshot(Pool& pool) {
    // SQLite's own statistics tables come and go with "PRAGMA optimize" as
    // connections close; they are not the program's schema.
    auto out = lines(pool,
                     "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_stat%' "
                     "ORDER BY type, name");
    for (auto& l : lines(pool, "SELECT * FROM _migrations ORDER BY version")) out.push_back(l);
    for (auto& l : lines(pool, "SELECT * FROM settings ORDER BY key")) out.push_back(l);
    return out;
  }

  // Members are destroyed in reverse order, so the temporary folder goes first and the environment
  // guard last.
  ScopedEnvironment env_{nullptr};
  FakeClock clock_;
  TempDir temp_;
};

TEST_F(Startup, FirstStartBuildsEverythingAndASecondStartChangesNothing) {
  auto state = start_ok();
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->db && state->diagnostics_db);
  // A fresh state starts with its counters at zero, no running publish worker and no locks or
  // cancel flags held over.
  EXPECT_EQ(state->db_writes->sequence.load(), 0u);
  EXPECT_FALSE(state->publish_worker_running->load());
  EXPECT_TRUE(state->listing_write_locks->empty());
  EXPECT_TRUE(state->job_cancel_flags->map.empty());
  EXPECT_EQ(state->source_coordinator->claim_ticket.load(), 0u);

  EXPECT_EQ(lines(*state->db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Columns of a row are joined with a bar, so "9|1" means nine ledger rows whose lowest success
  // flag is 1: none of them failed.
  EXPECT_EQ(lines(*state->db, "SELECT count(*), min(success) FROM _migrations"), std::vector<std::string>{"9|1"});
  EXPECT_EQ(lines(*state->db, "SELECT value FROM settings WHERE key = 'value_level_learning_removed_v1'"),
            std::vector<std::string>{"true"});
  EXPECT_EQ(lines(*state->db, "SELECT count(*) FROM templates WHERE name = 'Default'"), std::vector<std::string>{"1"});

  // Taken while the first state is still open; the reset after it lets that state go, so the
  // second start works on the files alone.
  auto before = snapshot(*state->db);
  state.reset();
  auto again = start_ok();
  ASSERT_TRUE(again);
  EXPECT_EQ(snapshot(*again->db), before);
}

TEST_F(Startup, DataDirectoryIsPrivateAndDatabaseFilesOwnerOnly) {
  // The folder is made beforehand with 0755, so the test shows that start-up tightens an existing
  // folder and not merely that it creates a new one privately.
  fs::create_directories(data());
  fs::permissions(data(), fs::perms(0755));
  auto state = start_ok();
  ASSERT_TRUE(state);
  EXPECT_EQ(mode_of(data()), 0700u);
  // Counting the files keeps an empty folder from passing the loop unnoticed; at least the main
  // and the diagnostics database must be there. The state is still open here, so files SQLite
  // keeps beside an open database are checked as well.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(data())) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 2);
}

TEST_F(Startup, EnvironmentFolderKeepsDevDataApart) {
  // The value has to match exactly: "DEV" in capitals and "dev " with a trailing space are not
  // taken for "dev", so there is neither case folding nor trimming.
  struct Case {
    const char* env;
    fs::path folder;
  } cases[] = {{"dev", "dev"}, {"test", "test"}, {"DEV", ""}, {"dev ", ""}, {"prod", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    // Without this, files left by the previous case could satisfy the checks of the next.
    fs::remove_all(base());
    ScopedEnvironment env(c.env);
    // The returned state is a temporary, released at the end of this statement, before the files
    // are looked at and the folder is removed again.
    ASSERT_TRUE(start_ok());
    EXPECT_TRUE(fs::exists(base() / c.folder / "kerbonix.db"));
    EXPECT_TRUE(fs::exists(base() / c.folder / diagnostic_log::kDiagnosticsDatabaseFile));
    // Says something only for the cases other than "dev": none of them may leave a main database
    // in the dev folder. For "dev" itself the second operand is false and the check holds.
    EXPECT_FALSE(fs::exists(base() / "dev" / "kerbonix.db") && c.folder != "dev");
  }
}

TEST_F(Startup, DatabaseOfAnEarlierBuildIsBroughtUpToDate) {
  {
    // The inner scope ends the first state before the statements below rewrite the file behind its
    // back.
    auto state = start_ok();
    ASSERT_TRUE(state);
  }
  const fs::path main = data() / "kerbonix.db";
  exec_unchecked(main, fixture("stale_checksums"));
  exec_unchecked(main, fixture("retired_rows"));
  exec_unchecked(main, fixture("canonical_publish_statuses_v2"));
  // Two more leftovers of an earlier build: a diagnostic session table in the main database, and a
  // listing with the old status 'posted'.
  exec_unchecked(main, R"sql(
    CREATE TABLE diagnostic_log_sessions (id TEXT PRIMARY KEY, started_at TEXT, stopped_at TEXT, app_version TEXT,
      route TEXT, categories_json TEXT, options_json TEXT, created_at TEXT, updated_at TEXT);
    INSERT INTO diagnostic_log_sessions VALUES ('old', '2024-01-01', '2024-01-02', '1.9', NULL, '[]', '{}', 'c', 'u');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at)
      SELECT 'l1', id, 'posted', '', '', 0, 'new', '{}', 'c', 'u' FROM templates LIMIT 1;
  )sql");

  auto state = start_ok();
  ASSERT_TRUE(state);
  // Nine rows with 9 as the highest version: the retired rows are gone and no current migration is
  // missing or doubled.
  EXPECT_EQ(lines(*state->db, "SELECT count(*), max(version) FROM _migrations"), std::vector<std::string>{"9|9"});
  EXPECT_EQ(lines(*state->db, "SELECT description FROM _migrations WHERE version = 2"),
            std::vector<std::string>{"remove value level learning"});
  EXPECT_TRUE(lines(*state->db, "SELECT name FROM sqlite_master WHERE name IN ('learning_rules', "
                                "'listing_workflow_runs', 'diagnostic_log_sessions')")
                  .empty());
  // The old word 'posted' has been rewritten to 'published' in the stored row.
  EXPECT_EQ(lines(*state->db, "SELECT status FROM listings WHERE id = 'l1'"), std::vector<std::string>{"published"});
  // The session is moved, not dropped: its table is gone from the main database, and the row is
  // found in the diagnostics database with its id and version intact.
  EXPECT_EQ(lines(*state->diagnostics_db, "SELECT id, app_version FROM diagnostic_log_sessions"),
            std::vector<std::string>{"old|1.9"});
}

TEST_F(Startup, DamagedDiagnosticsFileDoesNotKeepTheUserFromTheirListings) {
  fs::create_directories(data());
  // The stream is a temporary, so the text is flushed and the file closed before the start opens
  // it.
  std::ofstream(data() / diagnostic_log::kDiagnosticsDatabaseFile) << "garbage that is not a database file at all....";
  ::testing::internal::CaptureStderr();
  auto state = start();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error();
  EXPECT_NE(err.find("moved to"), std::string::npos) << err;
  // The damaged file must be set aside under a new name and not deleted. The name is matched only
  // up to "broken-", since what follows is not fixed by the test.
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(data())) {
    if (entry.path().filename().string().starts_with("kerbonix-diagnostics.db.broken-")) kept = true;
  }
  EXPECT_TRUE(kept);
  // A new diagnostics database with its five tables has taken the place of the damaged one, so the
  // state is usable in full.
  EXPECT_EQ(lines(*(*state)->diagnostics_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"5"});
}

TEST_F(Startup, MissingSettingsResourceEndsStartUpAfterTheDatabaseSteps) {
  // SetUp has just made this folder; removing it leaves start-up without its default settings.
  fs::remove_all(resources());
  auto state = start();
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "default_settings.json not found in app resources");
  // Opens the database directly, as the failed start gave back no state. The nine migrations and
  // the clean-up marker are in place, so the missing file stopped the start only after that work
  // was committed.
  auto pool = open_pool(data() / "kerbonix.db");
  EXPECT_EQ(lines(*pool, "SELECT count(*) FROM _migrations"), std::vector<std::string>{"9"});
  EXPECT_EQ(lines(*pool, "SELECT value FROM settings WHERE key = 'value_level_learning_removed_v1'"),
            std::vector<std::string>{"true"});
}

// Several starts at once on a data folder nobody has used (windows opened
// together, a script beside the desktop): each waits for the one before it and
// none finds the databases half built.
TEST_F(Startup, SimultaneousFirstStartsAllSucceed) {
  constexpr int kStarts = 8;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Every round needs an unused data folder, or only the first would test the race to create the
    // databases.
    fs::remove_all(base());
    // Filled with failures beforehand, so a thread that never reaches its start counts as failed.
    // Each thread writes only its own element, and the vector is never resized meanwhile, so no
    // lock is needed.
    std::vector<Result<std::shared_ptr<AppState>>> results(kStarts, fail("not run"));
    std::atomic<int> ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarts; ++i) {
      threads.emplace_back([&, i] {
        kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
        // A simple barrier: each thread reports in and then spins until all eight have, so that
        // the calls to initialize_database overlap as much as possible.
        ready.fetch_add(1);
        while (ready.load() < kStarts) std::this_thread::yield();
        results[i] = initialize_database(app);
      });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kStarts; ++i) EXPECT_TRUE(results[i]) << "start " << i << ": " << results[i].error();
    // Releases all eight states, so that the checks below and the next round's removal of the
    // folder do not meet their open connections.
    results.clear();
    auto pool = open_pool(data() / "kerbonix.db");
    EXPECT_EQ(lines(*pool, "SELECT count(*), min(success) FROM _migrations"), std::vector<std::string>{"9|1"});
    // Eight starts that each found no template must still leave one 'Default', not one apiece.
    EXPECT_EQ(lines(*pool, "SELECT count(*) FROM templates WHERE name = 'Default'"), std::vector<std::string>{"1"});
  }
}

// Every object of the main database and the rows of every table, to show that
// a refused start changed nothing.
std::vector<std::string> full_dump(Pool& pool) {
  // Unlike snapshot, this keeps SQLite's statistics tables in, as a refused start may not alter
  // even those.
  std::vector<std::string> out = lines(pool, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  for (const std::string& table :
       lines(pool, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'listings_fts%' ORDER BY name")) {
    // Sorting by rowid gives a stable order without knowing the columns, but it needs every dumped
    // table to have a rowid; the query fails on a WITHOUT ROWID table. The table name goes in
    // front so that equal rows of two tables stay apart.
    for (auto& l : lines(pool, "SELECT * FROM " + quote_identifier(table) + " ORDER BY rowid")) out.push_back(table + ": " + l);
  }
  // Checksums are blobs, and hex spells out every byte, so a rewritten checksum shows up as a
  // difference.
  for (auto& l : lines(pool, "SELECT hex(checksum) FROM _migrations ORDER BY version")) out.push_back(l);
  return out;
}

// A database a newer version has migrated is refused before any step touches
// it: not the tables that the ledger repair drops, not the checksums it
// rewrites. The details are the migration run's own words.
TEST_F(Startup, DatabaseOfANewerVersionIsRefusedWithNothingChanged) {
  ASSERT_TRUE(start_ok());
  const fs::path main = data() / "kerbonix.db";
  // Version 10 is the one sign of a newer program, one past the nine known migrations. The rest is
  // bait for the repair steps: a retired table with a row in it, a wrong checksum on version 1 and
  // the retired ledger row 44.
  exec_unchecked(main, R"sql(
    INSERT INTO _migrations (version, description, success, checksum, execution_time)
      VALUES (10, 'something a newer version added', 1, X'00', 1);
    CREATE TABLE listing_workflow_runs (id TEXT PRIMARY KEY, listing_id TEXT);
    INSERT INTO listing_workflow_runs VALUES ('run-1', 'l1');
    UPDATE _migrations SET checksum = X'0102' WHERE version = 1;
    INSERT INTO _migrations (version, description, success, checksum, execution_time)
      VALUES (44, 'add listing workflow trace', 1, X'00', 1);
  )sql");
  std::vector<std::string> before;
  {
    // The pool is closed again before the starts, and the same dump is taken after them.
    auto pool = open_pool(main);
    before = full_dump(*pool);
  }

  // Tried twice, because a refusal that changed something on its way out could let the second
  // attempt through or give it another error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto state = start();
    ASSERT_FALSE(state);
    // The message names 10 and not 44, which is among the retired rows and does not count as
    // newer.
    EXPECT_EQ(state.error(), "migration 10 was previously applied but is missing in the resolved migrations");
    EXPECT_EQ(state.error().kind, ErrorKind::newer_data);
  }
  auto pool = open_pool(main);
  EXPECT_EQ(full_dump(*pool), before);
}

// The retired rows the start-up deletes itself do not count as newer.
TEST_F(Startup, RetiredLedgerRowsAreNoSignOfANewerVersion) {
  ASSERT_TRUE(start_ok());
  // One row is marked as failed and the other as succeeded, so retirement is shown not to depend
  // on the success flag.
  exec_unchecked(data() / "kerbonix.db", R"sql(
    INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES
      (44, 'add listing workflow trace', 0, X'00', 1),
      (45, 'add diagnostic logs', 1, X'00', 1);
  )sql");
  auto state = start_ok();
  ASSERT_TRUE(state);
  EXPECT_EQ(lines(*state->db, "SELECT max(version), count(*) FROM _migrations"), std::vector<std::string>{"9|9"});
}

// Another process (here: a thread on a connection of its own) keeps adding
// listings while the program starts, again and again, with the stored search
// triggers current or of an older build. Every insert succeeds, and every
// listing is in the search index.
TEST_F(Startup, ListingsWrittenWhileStartingAreAllIndexed) {
  ASSERT_TRUE(start_ok());
  const fs::path main = data() / "kerbonix.db";
  std::string template_id;
  {
    auto pool = open_pool(main);
    template_id = lines(*pool, "SELECT id FROM templates WHERE name = 'Default'").at(0);
  }

  // The writer thread and the test share these: the counter and flag are atomic so that the
  // waiting loop can poll them, and the messages are guarded by their mutex.
  std::atomic<int> inserted = 0;
  std::atomic<bool> failed = false;
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto record_failure = [&](std::string message) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(message));
    failed = true;
  };
  // A jthread, so that a failed assertion below still stops and joins the
  // writer instead of ending the process with a running thread.
  std::jthread writer([&](std::stop_token stop) {
    // The writer has a connection of its own, outside the program's pools, as a separate process
    // would.
    auto conn = Connection::open(main, OpenOptions{});
    if (!conn) {
      record_failure(conn.error().message);
      return;
    }
    // Retry at once when the file is busy, as a busy program would, rather
    // than sleep past the moment between two of the start-up's commits.
    sqlite3_busy_handler(
        conn->raw(), [](void*, int) { std::this_thread::yield(); return 1; }, nullptr);
    // The number rises after a failed insert too, so an id is never tried twice and a failure
    // cannot bring on a duplicate key later.
    for (int i = 0; !stop.stop_requested(); ++i) {
      auto done = conn->execute(
          "INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
          "created_at, updated_at) VALUES (?1, ?2, 'draft', ?3, '', 1, 'Used', '{}', 'c', 'u')",
          "written-" + std::to_string(i), template_id, "Record " + std::to_string(i));
      if (done) {
        inserted.fetch_add(1);
      } else {
        record_failure(done.error().message);
      }
      // A moment between two inserts, as any other writer leaves: a writer
      // that takes the lock again at once can starve the start-up's own
      // waiting writes on a loaded machine.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  for (int round = 0; round < 10; ++round) {
    // Odd rounds start over old triggers and even rounds over current ones, five of each.
    if (round % 2 == 1) {
      // The triggers as an older build wrote them: the same work in other words.
      auto conn = Connection::open(main, OpenOptions{});
      ASSERT_TRUE(conn);
      auto old_triggers = conn->query("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
      ASSERT_TRUE(old_triggers);
      // BEGIN IMMEDIATE takes the write lock at once, and all triggers are dropped and recreated
      // in the one transaction. The writer can therefore never insert a listing at a moment
      // without triggers, which would leave it out of the index.
      std::string rewrite = "BEGIN IMMEDIATE;";
      for (const Row& row : *old_triggers) {
        std::string sql = row.get_text(1);
        // 13 is the length of " ON listings " with both spaces: "INSERT ON listings BEGIN" becomes
        // "INSERT ON listings FOR EACH ROW BEGIN". SQLite has only row triggers, so the meaning
        // stays the same. A trigger without that exact text would make replace throw, as find
        // gives npos.
        sql.replace(sql.find(" ON listings "), 13, " ON listings FOR EACH ROW ");
        // SQLite stores the CREATE text without its closing semicolon, so one is added here.
        rewrite += "DROP TRIGGER " + row.get_text(0) + ";" + sql + ";";
      }
      ASSERT_TRUE(conn->exec(rewrite + "COMMIT;"));
    }
    auto state = start();
    ASSERT_TRUE(state) << state.error();
    // The start has recognised the reworded triggers as out of date and put the current ones back.
    EXPECT_EQ(lines(*(*state)->db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND sql LIKE "
                                   "'%FOR EACH ROW%'"),
              std::vector<std::string>{"0"});
  }
  while (inserted.load() < 50 && !failed.load()) std::this_thread::yield();
  // Only after the join is the inserted count final and the failure list free to read without its
  // mutex.
  writer.request_stop();
  writer.join();

  // The streamed part is evaluated only when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " inserts failed, first: " << failures.front();
  auto pool = open_pool(main);
  // First the plain count: every insert that reported success is stored, and none that reported
  // failure is.
  EXPECT_EQ(lines(*pool, "SELECT count(*) FROM listings WHERE id LIKE 'written-%'"),
            std::vector<std::string>{std::to_string(inserted.load())});
  // An index entry shares its rowid with its listing. Comparing id and title as well catches an
  // entry that exists but belongs to another row or holds stale text.
  EXPECT_EQ(lines(*pool, "SELECT count(*) FROM listings AS l JOIN listings_fts AS f ON f.rowid = l.rowid "
                         "WHERE l.id LIKE 'written-%' AND f.id = l.id AND f.title = l.title"),
            std::vector<std::string>{std::to_string(inserted.load())});
  // Asks the index itself by searching for a word that every written title contains, since the
  // join above only reads stored columns.
  EXPECT_EQ(lines(*pool, "SELECT count(*) FROM listings_fts WHERE listings_fts MATCH 'title:record'"),
            std::vector<std::string>{std::to_string(inserted.load())});
}

// A start on a database the one before has brought up to date writes nothing
// to it: no schema statement, no data pass that rewrites rows as they are.
TEST_F(Startup, ASecondStartWritesNothingToTheMainDatabase) {
  ASSERT_TRUE(start_ok());
  const fs::path main = data() / "kerbonix.db";
  // Finished publish jobs give the data passes rows they might be tempted to rewrite; only l1 has
  // a matching row in jobs.
  exec_unchecked(main, R"sql(
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at, job_type, job_status, job_stage)
      SELECT 'l' || value, (SELECT id FROM templates LIMIT 1), 'published', 'Record ' || value, '', 5, 'Used', '{}',
             'c', 'u', 'publish', 'succeeded', 'published'
      FROM json_each('[1, 2, 3]');
    INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, created_at, updated_at) VALUES
      ('j1', 'publish', 'listing', 'l1', 'succeeded', 'published', 'c', 'u');
  )sql");
  ASSERT_TRUE(start_ok());  // whatever the rows above still needed

  auto watcher = Connection::open(main, OpenOptions{});
  ASSERT_TRUE(watcher);
  auto data_version = [&] { return watcher->query_one("PRAGMA data_version")->value().get_int(0); };
  const std::int64_t before = data_version();
  for (int again = 0; again < 2; ++again) {
    auto state = start_ok();
    ASSERT_TRUE(state);
    // The state is still open at this point, so anything written while the first round's state
    // closes would show in the second round's check. The message counts from 2, as the loop's
    // first start is numbered 2.
    EXPECT_EQ(data_version(), before) << "start " << again + 2 << " wrote to the main database";
  }
}

TEST_F(Startup, UnresolvableDataDirectoryEndsStartUpWithTheShellsText) {
  // Built by hand because start() fills in the data folder, which has to be absent here. The
  // handle's own message must come through unchanged.
  kerbonix::testing::RecordingAppHandle app({.resource_dir = resources()});
  auto state = initialize_database(app);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "The test set no application data folder.");
}

}  // namespace
}  // namespace kerbonix::db::testing

namespace kerbonix::db::testing {
namespace {

// A start over stored source results with damaged rows: the automation's
// selections are stripped, the damaged rows are named on standard error and
// passed over, start-up goes on, and the next start changes nothing.
TEST_F(Startup, ValueLevelCleanUpPassesOverDamagedSourceRowsAndRunsOnce) {
  // Builds the databases and drops the state at once, so that the rows can be planted in a closed
  // file.
  start_ok().reset();
  constexpr const char* kSnapshot =
      R"({"status":"success","notes":[],"candidates":[],"evidence":[{"result_id":"a","field_values":{"t":"1"}}]})";
  const std::string observed = R"({"candidate_id":"a","reasons":[],"use_origin":"observed"})";
  // The marker row says the clean-up has been done; without it the next start runs the clean-up
  // again.
  std::string sql = "DELETE FROM settings WHERE key = 'value_level_learning_removed_v1';";
  // L1 is sound, L2 has a source id the program does not know, and L3 has a snapshot that is not
  // JSON. Each gets the same observed selection, so only the damage differs.
  for (const auto& [listing, source, snapshot] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"L1", "discogs", kSnapshot}, {"L2", "myspace", kSnapshot}, {"L3", "ebay", "not json"}}) {
    // The values are pasted straight into the SQL, so none of them may contain a single quote.
    sql += "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at) "
           "VALUES ('" + listing + "', '" + source + "', 'success', '" + snapshot + "', 't0', 't0');"
           "INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, created_at, "
           "updated_at) VALUES ('" + listing + "', '" + source + "', '{\"selection\":" + observed + "}', 't0', 't0');";
  }
  exec_unchecked(data() / "kerbonix.db", sql);

  ::testing::internal::CaptureStderr();
  auto state = start();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error();
  EXPECT_NE(err.find("Unknown source id in source-result storage: myspace"), std::string::npos) << err;
  EXPECT_NE(err.find("Invalid source-result snapshot for listing L3, source ebay"), std::string::npos) << err;
  const char* kRevisions =
      "SELECT r.listing_id, r.projection_revision, a.authority_revision, a.authority_json "
      "FROM listing_source_results AS r JOIN listing_source_selection_authority AS a USING (listing_id, source_id) "
      "ORDER BY r.listing_id";
  const auto after_first = lines(*(*state)->db, kRevisions);
  // For L1 both revisions stand at 2 and the observed selection has been emptied to null.
  EXPECT_EQ(after_first.front(), R"(L1|2|2|{"selection":null,"selections":[],"selected_evidence":[]})");
  EXPECT_EQ(lines(*(*state)->db, "SELECT value FROM settings WHERE key = 'value_level_learning_removed_v1'"),
            std::vector<std::string>{"true"});
  // The arrow reaches through the Result to the shared pointer inside it, so this releases the
  // state and not the Result.
  state->reset();

  ::testing::internal::CaptureStderr();
  auto again = start();
  err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again) << again.error();
  // The marker was written in spite of the damaged rows, so the second start does not run the
  // clean-up and does not report them again. The comparison below covers all three rows, damaged
  // ones included.
  EXPECT_EQ(err.find("value-level clean-up"), std::string::npos) << err;
  EXPECT_EQ(lines(*(*again)->db, kRevisions), after_first);
}

// A start gives a stored eBay selection whose evidence was emptied its
// evidence back from the payload in the result's summary, and keeps the
// stored authority; the start after it completes the authority's selected
// evidence from the rebuilt evidence. A library from before the repair has
// no row saying it was done.
TEST_F(Startup, RepairsAnEbaySelectionThatLostItsEvidence) {
  start_ok().reset();
  ebay::api::EbayResultsPayload payload = ebay::api::empty_ebay_results_payload("2026-05-16T08:00:00+00:00");
  ebay::api::EbayBrowseItemDetails details;
  details.item_id = "v1|123456789|0";
  details.title = "Blue Train";
  payload.details = std::vector{details};
  payload.match_info = ebay::api::EbayResultMatchInfo{
      .match_type = "selected", .reason = "user_selected", .selected = details, .selected_results = {details}};
  // Built by the program's own code as a user's manual choice, so the stored shape is the one
  // start-up expects.
  auto snapshot = ebay::results::build_ebay_results_snapshot(payload, sources::pipeline::SourceSelectionUseOrigin::manual);
  // Copied before the snapshot is emptied below, so the authority still holds the selection. Its
  // selected evidence is left empty for the second start to fill.
  const sources::pipeline::SourceSelectionAuthority authority{snapshot.selection, snapshot.selections, {}};
  // This is the damage: evidence and selections are gone, while the summary still carries the
  // payload from which they can be rebuilt.
  snapshot.evidence.clear();
  snapshot.selection.reset();
  snapshot.selections.clear();
  const std::string authority_json = records::encode_text(authority);
  exec_unchecked(data() / "kerbonix.db",
                 "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, "
                 "created_at) VALUES ('L1', 'ebay', 'success', '" + records::encode_text(snapshot) + "', 't0', 't0');"
                 "INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, created_at, "
                 "updated_at) VALUES ('L1', 'ebay', '" + authority_json + "', 't0', 't0');"
                 "DELETE FROM schema_repairs WHERE repair = 'ebay_source_evidence_rechecked_v1';");

  auto state = start_ok();
  ASSERT_TRUE(state);
  // The item id contains bars itself, so the expected text is the title "Blue Train", one joining
  // bar and then the id "v1|123456789|0".
  EXPECT_EQ(lines(*state->db, "SELECT json_extract(snapshot_json, '$.evidence[0].field_values.title') || '|' || "
                              "json_extract(snapshot_json, '$.evidence[0].result_id') FROM listing_source_results"),
            std::vector<std::string>{"Blue Train|v1|123456789|0"});
  // Compared as exact text, so even a re-encoding of the authority with the same meaning would
  // fail here.
  EXPECT_EQ(lines(*state->db, "SELECT authority_json FROM listing_source_selection_authority"),
            std::vector<std::string>{authority_json});
  EXPECT_EQ(lines(*state->db, "SELECT count(*) FROM schema_repairs WHERE repair = 'ebay_source_evidence_rechecked_v1'"),
            std::vector<std::string>{"1"});
  state.reset();

  state = start_ok();
  ASSERT_TRUE(state);
  // The trailing 1 is the array length: the evidence was added once, under the id of the selected
  // item.
  EXPECT_EQ(lines(*state->db, "SELECT json_extract(authority_json, '$.selected_evidence[0].result_id') || '|' || "
                              "json_array_length(authority_json, '$.selected_evidence') "
                              "FROM listing_source_selection_authority"),
            std::vector<std::string>{"v1|123456789|0|1"});
}

}  // namespace
}  // namespace kerbonix::db::testing
