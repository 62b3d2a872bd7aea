// Start-up reads only what its indexes point at, however large the library:
// every statement a repeat start runs is planned again on a database whose
// statistics say what a real library's say (the job columns NULL on almost
// every listing), and none may scan the listings.

#include <fmt/format.h>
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
#include "ebay/promotion/promotion_job.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "startup/database_startup.hpp"
#include "startup/interrupted_work.hpp"
#include "startup_test_support.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"
#include "support/source_dir.hpp"
#include "support/used_library_sql.hpp"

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
  // A start, then the close a face makes when it ends.
  void start() {
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
    auto state = startup::initialize_database(app);
    ASSERT_TRUE(state) << state.error();
    startup::close_databases(**state);
  }

  kerbonix::testing::ScopedEnvironment env_{nullptr};
  FakeClock clock_;
  TempDir temp_;
};

// The names the plan gives `table` in `sql`: its own and each alias
// ("FROM listings AS l", "FROM listings l").
std::set<std::string> table_names(const std::string& sql, const std::string& table) {
  std::set<std::string> names = {table};
  const std::regex alias(R"(\b)" + table + R"(\s+(?:AS\s+)?([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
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

// The plan lines of `sql` that read every row of one of `tables` (or every
// entry of one of its indexes).
std::vector<std::string> table_scans(Connection& conn, const std::string& sql, const std::vector<std::string>& tables) {
  std::vector<std::string> scans;
  auto plan = conn.query("EXPLAIN QUERY PLAN " + sql);
  if (!plan) {
    ADD_FAILURE() << plan.error().message << "\n" << sql;
    return scans;
  }
  std::set<std::string> names;
  for (const std::string& table : tables) {
    if (sql.find(table) == std::string::npos) continue;
    names.merge(table_names(sql, table));
  }
  for (const Row& row : *plan) {
    const std::string detail = row.get_text("detail");
    for (const std::string& name : names) {
      if (detail == "SCAN " + name || detail.starts_with("SCAN " + name + " ")) scans.push_back(detail);
    }
  }
  return scans;
}

// Checks the plan of every statement that names one of `tables` (the rest,
// PRAGMA, schema, BEGIN, have no rows of theirs to read); the number planned.
std::size_t expect_no_scans(Connection& conn, const std::set<std::string>& statements,
                            const std::vector<std::string>& tables) {
  std::size_t planned = 0;
  for (const std::string& sql : statements) {
    if (std::none_of(tables.begin(), tables.end(),
                     [&](const std::string& table) { return sql.find(table) != std::string::npos; })) {
      continue;
    }
    ++planned;
    EXPECT_EQ(table_scans(conn, sql, tables), std::vector<std::string>{}) << sql;
  }
  return planned;
}

// 3,000 listings whose statuses take turns through `statuses`, a SQL list.
std::string insert_listings(std::string_view statuses) {
  return fmt::format(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at)
      SELECT printf('listing-%05d', i), (SELECT id FROM templates LIMIT 1),
             json_extract(json_array({0}), '$[' || (i % json_array_length(json_array({0}))) || ']'),
             'Record ' || i, '', 5, 'Used', '{{}}', 'c', 'u'
      FROM n;
  )sql",
                     statuses);
}

TEST_F(StartupQueryPlans, NoStartUpStatementScansTheListingsOnceStatisticsSayMostJobColumnsAreEmpty) {
  start();
  const fs::path main = base() / "kerbonix.db";
  // A library whose listings carry no job words, as most do, and statistics
  // taken over it.
  exec_unchecked(main, insert_listings("'draft', 'published', 'ended'") + "ANALYZE;");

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
  EXPECT_GT(expect_no_scans(*conn, statements, {"listings"}), 0u);
}

// Every table that grows with the library: a row (or several) per listing.
const std::vector<std::string> kPerListingTables = {
    "listings", "photos", "jobs", "field_decisions", "field_decision_candidates", "field_decision_chain_steps",
    "field_decision_notes", "field_resolution_runs", "field_resolution_run_deltas",
    "field_resolution_decision_contracts", "field_resolution_decision_components",
    "field_resolution_decision_sources", "listing_source_results", "listing_source_selection_authority",
    "listing_source_events", "listing_source_match_overrides", "resolver_panel_score_snapshots",
    "resolver_panel_score_cohorts", "listing_auto_fill_plan_snapshots", "publish_claims"};

// A library after months of use, whose one-off repairs have all been done:
// beside the source rows of kUsedLibrarySourceRows and its photos with their
// files in the photo store, each listing has its source events and match
// override, trails for its decisions, a resolution run, stored scores and a
// plan snapshot.
constexpr std::string_view kUsedLibraryRows = R"sql(
  INSERT INTO listing_source_events (id, listing_id, source_id, event_type, run_id, payload_json, created_at)
    SELECT 'event-' || id, id, 'ebay', 'finalized', 'run-' || id, '{}', 'c' FROM listings;
  INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, updated_at)
    SELECT id, 'ebay', 'r-' || id, 'cleared', 'c', 'u' FROM listings;
  INSERT INTO field_decision_candidates (id, decision_id, source, value, reasons_json, created_at)
    SELECT 'candidate-' || id, id, 'ebay', 'v', '[]', 'c' FROM field_decisions;
  INSERT INTO field_decision_chain_steps (id, decision_id, step_type, step_label, created_at)
    SELECT 'step-' || id, id, 'pick', 'Pick', 'c' FROM field_decisions;
  INSERT INTO field_decision_notes (id, decision_id, actor, note, created_at)
    SELECT 'note-' || id, id, 'user', 'n', 'c' FROM field_decisions;
  INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at)
    SELECT 'run-' || id, id, 't', 'resolved', 'c' FROM listings;
  INSERT INTO field_resolution_run_deltas (id, current_run_id, created_at)
    SELECT 'delta-' || id, id, 'c' FROM field_resolution_runs;
  INSERT INTO field_resolution_decision_contracts (id, run_id, field_key, selected_value, created_at)
    SELECT 'contract-' || id, id, 'title', 'v', 'c' FROM field_resolution_runs;
  INSERT INTO field_resolution_decision_components (id, contract_id, component_type, component_code)
    SELECT 'component-' || id, id, 'base', 'b' FROM field_resolution_decision_contracts;
  INSERT INTO field_resolution_decision_sources (id, contract_id, source)
    SELECT 'source-' || id, id, 'ebay' FROM field_resolution_decision_contracts;
  INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, candidate_key,
                                              source_id, updated_at)
    SELECT id, 'sr3:' || id, 1, 'r-' || id, 'ebay', 'u' FROM listings;
  INSERT INTO resolver_panel_score_cohorts (listing_id, request_signature, request_sequence, updated_at)
    SELECT id, 'sr3:' || id, 1, 'u' FROM listings;
  INSERT INTO listing_auto_fill_plan_snapshots (listing_id, snapshot_version, inputs_signature, resolved_fields_json,
                                                updated_at)
    SELECT id, 'v1', 'sig', '{}', 'u' FROM listings;
  COMMIT;
  ANALYZE;
)sql";
// The used library: its listings, then their rows (two photos each).
std::string used_library(const fs::path& photo_store) {
  return "BEGIN;" + insert_listings("'draft', 'published', 'ended'") +
         std::string(kerbonix::testing::kUsedLibrarySourceRows) +
         kerbonix::testing::used_library_photo_rows(photo_store, 2) + std::string(kUsedLibraryRows);
}

// A repeat start, and what `invoke` and `serve` run right after it, over a
// library with rows in every per-listing table: each one-off repair is
// remembered as done, and what runs at every start is answered by an index.
TEST_F(StartupQueryPlans, ARepeatStartScansNoPerListingTableOfALibraryWhoseRepairsAreDone) {
  start();
  const fs::path main = base() / "kerbonix.db";
  const fs::path store = kerbonix::testing::used_library_photo_store(base());
  exec_unchecked(main, used_library(store));
  {
    auto conn = Connection::open(main, OpenOptions{.optimize_on_close = false});
    ASSERT_TRUE(conn) << conn.error().message;
    auto written = kerbonix::testing::write_used_library_photo_files(*conn, store);
    ASSERT_TRUE(written) << written.error().message;
  }
  start();  // the first start over these rows

  std::set<std::string> statements;
  {
    StatementRecorder recorder;
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = base(), .resource_dir = resources()});
    auto state = startup::initialize_database(app);
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE(startup::count_interrupted_work(*(*state)->db));
    ebay::promotion::resume_promotion_jobs(app, **state);
    statements = recorder.statements();
  }
  ASSERT_FALSE(statements.empty());

  auto conn = Connection::open(main, OpenOptions{.optimize_on_close = false});
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(conn->query_one("SELECT 1 FROM sqlite_stat1 WHERE tbl = 'jobs'")->has_value());
  EXPECT_GT(expect_no_scans(*conn, statements, kPerListingTables), 0u);
}

// What `serve` and the window take up once their port is bound (the publishes
// and promotions an ended run left) looks only where the indexes point, also
// when nothing waits and the statistics say the statuses are few.
TEST_F(StartupQueryPlans, WhatServeTakesUpAfterBindingItsPortScansNoListingsWhateverTheStatistics) {
  start();
  const fs::path main = base() / "kerbonix.db";
  exec_unchecked(main, insert_listings("'draft', 'published', 'ended', 'error'") + "ANALYZE;");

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
  EXPECT_GT(expect_no_scans(*conn, statements, {"listings"}), 0u);
  // The worker's selection, which runs once anything waits.
  const std::string selection(ebay::publishing::publish_pass_selection_sql());
  EXPECT_EQ(table_scans(*conn, selection, {"listings"}), std::vector<std::string>{}) << selection;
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
