// Start-up reads only what its indexes point at, however large the library:
// every statement a repeat start runs is planned again on a database whose
// statistics say what a real library's say (the job columns NULL on almost
// every listing), and none may scan the listings.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "services/app_state.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "startup/database_startup.hpp"
#include "startup/interrupted_work.hpp"
#include "startup_test_support.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"
#include "support/source_dir.hpp"

namespace kerbonix::db::testing {
namespace {

namespace fs = std::filesystem;

// The text of every statement run on any connection opened while it lives.
class StatementRecorder {
 public:
  StatementRecorder() {
    current() = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementRecorder::attach));
  }
  ~StatementRecorder() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementRecorder::attach));
    current() = nullptr;
  }
  StatementRecorder(const StatementRecorder&) = delete;
  StatementRecorder& operator=(const StatementRecorder&) = delete;

  std::set<std::string> statements() {
    std::lock_guard lock(mutex_);
    return statements_;
  }

 private:
  static StatementRecorder*& current() {
    static StatementRecorder* recorder = nullptr;
    return recorder;
  }
  static int attach(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementRecorder::on_trace, nullptr);
    return SQLITE_OK;
  }
  static int on_trace(unsigned, void*, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (StatementRecorder* recorder = current(); recorder && sql) {
      std::lock_guard lock(recorder->mutex_);
      recorder->statements_.insert(sql);
    }
    return 0;
  }

  std::mutex mutex_;
  std::set<std::string> statements_;
};

class StartupQueryPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(resources() / "resources");
    fs::copy_file(kerbonix::testing::source_dir() / "resources" / "default_settings.json",
                  resources() / "resources" / "default_settings.json");
  }
  fs::path base() const { return temp_.path() / "appdata" / "com.kerbonix.test"; }
  fs::path resources() const { return temp_.path() / "app"; }
  void start() {
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
    auto state = startup::initialize_database(app);
    ASSERT_TRUE(state) << state.error();
  }

  kerbonix::testing::ScopedEnvironment env_{nullptr};
  FakeClock clock_;
  TempDir temp_;
};

// The names the plan gives the listings table in `sql`: its own and each
// alias ("FROM listings AS l", "FROM listings l").
std::set<std::string> listing_names(const std::string& sql) {
  std::set<std::string> names = {"listings"};
  static const std::regex alias(R"(\blistings\s+(?:AS\s+)?([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
  static const std::set<std::string> keywords = {"where", "set", "on", "join", "left", "inner", "cross", "order",
                                                 "group", "limit", "values", "select", "indexed", "not", "and",
                                                 "or", "union", "default", "using", "natural", "as", "returning"};
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), alias); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1].str();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!keywords.contains(lower)) names.insert(name);
  }
  return names;
}

// The plan lines of `sql` that read every row of the listings table (or every
// entry of one of its indexes).
std::vector<std::string> listing_scans(Connection& conn, const std::string& sql) {
  std::vector<std::string> scans;
  auto plan = conn.query("EXPLAIN QUERY PLAN " + sql);
  if (!plan) {
    ADD_FAILURE() << plan.error().message << "\n" << sql;
    return scans;
  }
  const std::set<std::string> names = listing_names(sql);
  for (const Row& row : *plan) {
    const std::string detail = row.get_text("detail");
    for (const std::string& name : names) {
      if (detail == "SCAN " + name || detail.starts_with("SCAN " + name + " ")) scans.push_back(detail);
    }
  }
  return scans;
}

TEST_F(StartupQueryPlans, NoStartUpStatementScansTheListingsOnceStatisticsSayMostJobColumnsAreEmpty) {
  start();
  const fs::path main = base() / "kerbonix.db";
  // A library whose listings carry no job words, as most do, and statistics
  // taken over it.
  exec_unchecked(main, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at)
      SELECT printf('listing-%05d', i), (SELECT id FROM templates LIMIT 1),
             CASE i % 3 WHEN 0 THEN 'draft' WHEN 1 THEN 'published' ELSE 'ended' END,
             'Record ' || i, '', 5, 'Used', '{}', 'c', 'u'
      FROM n;
    ANALYZE;
  )sql");

  std::set<std::string> statements;
  {
    StatementRecorder recorder;
    start();
    statements = recorder.statements();
  }
  ASSERT_FALSE(statements.empty());

  auto conn = Connection::open(main, OpenOptions{.optimize_on_close = false});
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(conn->query_one("SELECT 1 FROM sqlite_stat1 WHERE idx = 'idx_listings_job_status'")->has_value());
  std::size_t planned = 0;
  for (const std::string& sql : statements) {
    // Statements that read or write rows; the rest (PRAGMA, schema, BEGIN) have no plan to look at.
    if (sql.find("listings") == std::string::npos) continue;
    ++planned;
    EXPECT_EQ(listing_scans(*conn, sql), std::vector<std::string>{}) << sql;
  }
  EXPECT_GT(planned, 0u);
}

// What `serve` and the window take up once their port is bound (the publishes
// and promotions an ended run left) looks only where the indexes point, also
// when nothing waits and the statistics say the statuses are few.
TEST_F(StartupQueryPlans, WhatServeTakesUpAfterBindingItsPortScansNoListingsWhateverTheStatistics) {
  start();
  const fs::path main = base() / "kerbonix.db";
  exec_unchecked(main, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at)
      SELECT printf('listing-%05d', i), (SELECT id FROM templates LIMIT 1),
             CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'published' WHEN 2 THEN 'ended' ELSE 'error' END,
             'Record ' || i, '', 5, 'Used', '{}', 'c', 'u'
      FROM n;
    ANALYZE;
  )sql");

  // The recorder sees the connections the start opens; what the take-up runs
  // is what it adds.
  std::set<std::string> statements;
  {
    StatementRecorder recorder;
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
    auto state = startup::initialize_database(app);
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE((*state)->started_alone);
    const std::set<std::string> at_start = recorder.statements();
    startup::take_up_interrupted_work(app, **state);
    app.runtime().wait_for_follow_ups(std::chrono::seconds(10));
    for (const std::string& sql : recorder.statements()) {
      if (!at_start.contains(sql)) statements.insert(sql);
    }
  }
  auto conn = Connection::open(main, OpenOptions{.optimize_on_close = false});
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(conn->query_one("SELECT 1 FROM sqlite_stat1 WHERE idx = 'idx_listings_status'")->has_value());
  std::size_t planned = 0;
  for (const std::string& sql : statements) {
    if (sql.find("listings") == std::string::npos) continue;
    ++planned;
    EXPECT_EQ(listing_scans(*conn, sql), std::vector<std::string>{}) << sql;
  }
  EXPECT_GT(planned, 0u);
  // The worker's selection, which runs once anything waits.
  const std::string selection(ebay::publishing::publish_pass_selection_sql());
  EXPECT_EQ(listing_scans(*conn, selection), std::vector<std::string>{}) << selection;
}

TEST_F(StartupQueryPlans, ClosingTheConnectionsGivesALibraryWithoutStatisticsTheirs) {
  start();
  const fs::path main = base() / "kerbonix.db";
  exec_unchecked(main, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at)
      SELECT printf('listing-%05d', i), (SELECT id FROM templates LIMIT 1), 'draft', 'Record ' || i, '', 5, 'Used',
             '{}', 'c', 'u'
      FROM n;
    DROP TABLE IF EXISTS sqlite_stat1;
  )sql");
  start();  // its pool closes at the end of the start
  auto conn = Connection::open(main, OpenOptions{.optimize_on_close = false});
  ASSERT_TRUE(conn) << conn.error().message;
  auto stats = conn->query_one("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'listings'");
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_GT((*stats)->get_int(0), 0);
}

}  // namespace
}  // namespace kerbonix::db::testing
