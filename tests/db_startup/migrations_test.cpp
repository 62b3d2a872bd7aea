/*
 * Runs the embedded migrations against database files in temporary directories and compares the
 * _migrations ledger, the schema and the migrated rows with what is expected. Tests that need an
 * older state stop at a version through migrations_through(), or migrate fully and then alter the
 * ledger with an SQL fixture. The start-up order counts: the legacy diagnostics entry is
 * forgotten, the ledger is repaired, and then the migrator runs. Query results are compared as
 * strings whose columns are joined by '|'.
 */
#include <gtest/gtest.h>

#include "db/migrations.hpp"
#include "db/schema/schema.hpp"
#include "diagnostic_log/legacy_move.hpp"
#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and an unmigrated database.
class MigrationLedger : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = open_pool(file()); }
  // Lets go of the pool while dir_ still exists; dir_ is destroyed later, together with the
  // fixture object.
  void TearDown() override { pool_.reset(); }

  std::filesystem::path file() const { return dir_.path() / "kerbonix.db"; }
  Pool& pool() { return *pool_; }

  // What start-up does between opening the main pool and the schema pass.
  Result<void> migrate() {
    // Both ledger steps must come before the migrator, which compares the recorded rows with the
    // embedded scripts and refuses to run on a mismatch.
    TRY_VOID(diagnostic_log::forget_legacy_diagnostics_migration(pool()));
    TRY_VOID(repair_migration_ledger(pool()));
    return run_embedded_migrations(pool());
  }
  // ASSERT_TRUE needs a function returning void. When it fails it leaves only this helper: the
  // test is marked failed, but the caller goes on with its next line.
  void migrate_ok() {
    auto r = migrate();
    ASSERT_TRUE(r) << r.error();
  }
  void apply_fixture(std::string_view name) { exec_unchecked(file(), fixture(name)); }

  std::vector<std::string> ledger() {
    // Leaves out execution_time, which varies from run to run, and turns the checksum into hex so
    // that a row can be compared as text with expected_ledger().
    return lines(pool(), "SELECT version, description, success, hex(checksum) FROM _migrations ORDER BY version");
  }
  std::vector<std::string> schema_objects() {
    // The sql column holds each object's CREATE text, so a comparison notices a changed column as
    // well as an added or dropped object.
    return lines(pool(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  }
  bool table_exists(std::string_view name) {
    // The name goes into the SQL text as it is, so it must not contain a single quote.
    return !lines(pool(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + std::string(name) + "'")
                .empty();
  }
  std::string checksum_hex(std::int64_t version) {
    for (const auto& m : embedded_migrations()) {
      if (m.version == version) return hex(migration_checksum(m.sql));
    }
    // An unknown version gives an empty string, so an expected row built from it ends in a bare
    // '|'.
    return {};
  }
  // Builds rows such as "4|retain cleared score calculations|1|<hex>", where 1 means success. They
  // follow the order of embedded_migrations() while ledger() sorts by version, so the two match
  // only if that list ascends.
  std::vector<std::string> expected_ledger() {
    std::vector<std::string> out;
    for (const auto& m : embedded_migrations()) {
      out.push_back(std::to_string(m.version) + "|" + std::string(m.description) + "|1|" + checksum_hex(m.version));
    }
    return out;
  }

  TempDir dir_;
  PoolPtr pool_;
};

TEST_F(MigrationLedger, ChecksumIsSha384OfTheScriptBytes) {
  // FIPS 180-4 test vector.
  EXPECT_EQ(hex(migration_checksum("abc")),
            "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7");
  // SHA-384 gives 384 / 8 = 48 bytes whatever the input length, so even an empty script has a full
  // checksum.
  EXPECT_EQ(migration_checksum("").size(), 48u);
}

TEST_F(MigrationLedger, NewDatabaseGetsEveryMigrationAndASecondRunChangesNothing) {
  ASSERT_TRUE(repair_migration_ledger(pool()));
  EXPECT_FALSE(table_exists("_migrations")) << "the repair must not create the ledger";
  ASSERT_TRUE(run_embedded_migrations(pool()));

  EXPECT_EQ(ledger(), expected_ledger());
  // ledger() skips execution_time, so it is checked here; any value from 0 up will do.
  EXPECT_TRUE(lines(pool(), "SELECT version FROM _migrations WHERE execution_time < 0").empty());
  for (std::string_view gone : {"correction_signals", "learning_rules", "listing_resolution_snapshots"})
    EXPECT_FALSE(table_exists(gone)) << gone;
  EXPECT_TRUE(table_exists("listing_source_selection_authority"));
  EXPECT_EQ(lines(pool(), "SELECT name FROM pragma_table_info('resolver_panel_score_snapshots') "
                          "WHERE name = 'score_authority_active'")
                .size(),
            1u);
  EXPECT_EQ(lines(pool(), "SELECT name FROM pragma_table_info('listing_source_results') WHERE name = "
                          "'projection_revision'")
                .size(),
            1u);

  // Both snapshots are taken after the first run. The ledger is read with SELECT * this time, so a
  // second run that rewrote even a timing would show.
  auto objects = schema_objects();
  auto full_ledger = lines(pool(), "SELECT * FROM _migrations ORDER BY version");
  migrate_ok();
  EXPECT_EQ(schema_objects(), objects);
  EXPECT_EQ(lines(pool(), "SELECT * FROM _migrations ORDER BY version"), full_ledger);
}

// Ledgers of earlier builds that the repair brings into line, after which every
// version is recorded with today's checksum.
TEST_F(MigrationLedger, RepairReconcilesLedgersOfEarlierBuilds) {
  for (std::string_view name :
       {"stale_checksums", "retired_rows", "canonical_publish_statuses_v2", "missing_v4_with_column"}) {
    SCOPED_TRACE(name);
    // A new directory and pool per case keep one fixture's changes out of the next.
    TempDir dir;
    auto pool = open_pool(dir.path() / "kerbonix.db");
    ASSERT_TRUE(run_embedded_migrations(*pool));
    exec_unchecked(dir.path() / "kerbonix.db", fixture(name));

    ASSERT_TRUE(diagnostic_log::forget_legacy_diagnostics_migration(*pool));
    ASSERT_TRUE(repair_migration_ledger(*pool));
    auto run = run_embedded_migrations(*pool);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(lines(*pool, "SELECT version, description, success, hex(checksum) FROM _migrations ORDER BY version"),
              expected_ledger());
    // Not table_exists(), which asks the test fixture's own pool rather than this case's. Without
    // a type filter, an index or view left under one of these names would fail as well.
    for (std::string_view gone : {"listing_workflow_runs", "listing_workflow_events", "correction_signals",
                                  "learning_rules"}) {
      EXPECT_TRUE(lines(*pool, "SELECT name FROM sqlite_master WHERE name = '" + std::string(gone) + "'").empty())
          << gone;
    }
  }
}

TEST_F(MigrationLedger, RepairRecordsVersionFourByHandWhereItsColumnExists) {
  ASSERT_TRUE(run_embedded_migrations(pool()));
  apply_fixture("missing_v4_with_column");
  // The migrator is not run after this, so the row for version 4 read below must come from the
  // repair, which writes an execution_time of 0.
  ASSERT_TRUE(repair_migration_ledger(pool()));
  EXPECT_EQ(lines(pool(), "SELECT description, success, execution_time, hex(checksum) FROM _migrations WHERE version = 4"),
            std::vector<std::string>{"retain cleared score calculations|1|0|" + checksum_hex(4)});
}

TEST_F(MigrationLedger, EarlierBuildAtVersionThreeWithTheColumnGetsFiveToNineOnly) {
  // Builds a database whose ledger ends at 3 but which already has the column. The repair then has
  // to record version 4, or its script would run against a column that exists.
  ASSERT_TRUE(run_migrations(pool(), migrations_through(3)));
  exec_unchecked(file(), "ALTER TABLE resolver_panel_score_snapshots ADD COLUMN score_authority_active INTEGER NOT NULL "
                         "DEFAULT 1");
  migrate_ok();
  EXPECT_EQ(ledger(), expected_ledger());
  // The 0 marks the row the repair wrote. Had the migrator executed version 4 itself, the row
  // would carry a measured time and this list would be empty.
  EXPECT_EQ(lines(pool(), "SELECT version FROM _migrations WHERE execution_time = 0"), std::vector<std::string>{"4"});
}

// These ledgers are ones the repair accepts without changing them, so the refusal has to come from
// the migrator, with the exact message listed.
TEST_F(MigrationLedger, MigratorRefusals) {
  struct Case {
    std::string fixture;
    std::string message;
  } cases[] = {
      {"failed_rows", "migration 6 is partially applied; fix and remove row from `_migrations` table"},
      {"v1_other_description", "migration 1 was previously applied but has been modified"},
      {"modified_v6", "migration 6 was previously applied but has been modified"},
      {"v44_other_description", "migration 44 was previously applied but is missing in the resolved migrations"},
      {"v45_other_description", "migration 45 was previously applied but is missing in the resolved migrations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    auto pool = open_pool(dir.path() / "kerbonix.db");
    ASSERT_TRUE(run_embedded_migrations(*pool));
    exec_unchecked(dir.path() / "kerbonix.db", fixture(c.fixture));
    // Taken after the fixture but before the two ledger steps, so the comparison at the end covers
    // those steps as well as the refused run.
    auto before = lines(*pool, "SELECT * FROM _migrations ORDER BY version");

    ASSERT_TRUE(diagnostic_log::forget_legacy_diagnostics_migration(*pool));
    ASSERT_TRUE(repair_migration_ledger(*pool));
    auto run = run_embedded_migrations(*pool);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.message);
    EXPECT_EQ(lines(*pool, "SELECT * FROM _migrations ORDER BY version"), before);
  }
}

TEST_F(MigrationLedger, FailingScriptLeavesNoTraceAndNamesItsVersion) {
  ASSERT_TRUE(run_migrations(pool(), migrations_through(4)));
  // An earlier build added the projection revision without recording version 5.
  exec_unchecked(file(), "ALTER TABLE listing_source_results ADD COLUMN projection_revision INTEGER NOT NULL DEFAULT 1");
  // Versions 1 to 4 are recorded, so the migrator starts with script 5, which adds the same column
  // again and fails.
  auto run = run_embedded_migrations(pool());
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().message.starts_with("while executing migration 5: error returned from database: (code: 1) "))
      << run.error();
  EXPECT_NE(run.error().message.find("duplicate column name: projection_revision"), std::string::npos) << run.error();
  // A maximum of 4 shows two things: the failed version 5 left no row, and the migrator stopped
  // there instead of going on to 6.
  EXPECT_EQ(lines(pool(), "SELECT max(version) FROM _migrations"), std::vector<std::string>{"4"});
}

TEST_F(MigrationLedger, BaselineOverExistingTablesFailsWithoutALedgerRow) {
  // There is no ledger yet, so version 1 counts as unapplied and its script runs into this table.
  exec_unchecked(file(), "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
  auto run = run_embedded_migrations(pool());
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().message.starts_with("while executing migration 1: ")) << run.error();
  EXPECT_NE(run.error().message.find("already exists"), std::string::npos) << run.error();
  EXPECT_TRUE(lines(pool(), "SELECT version FROM _migrations").empty());
  EXPECT_FALSE(table_exists("listings")) << "the baseline's transaction must roll back";
}

TEST_F(MigrationLedger, MigrationThreeCarriesSelectionsIntoTheAuthority) {
  ASSERT_TRUE(run_migrations(pool(), migrations_through(2)));
  // L1 has a complete selection, L2 a null one and a string where a list belongs, L3 neither key,
  // and L4 text that isn't JSON.
  exec_unchecked(file(), R"sql(
    INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, created_at) VALUES
      ('L1', 'ebay', 'success', NULL, '{"selection":{"candidate_id":"a"},"selections":[{"candidate_id":"a"}]}', 'u1', 'c1'),
      ('L2', 'discogs', 'success', NULL, '{"selection":null,"selections":"not a list"}', 'u2', 'c2'),
      ('L3', 'wikidata', 'success', NULL, '{"status":"empty"}', 'u3', 'c3'),
      ('L4', 'bestbuy', 'success', NULL, '{not json', 'u4', 'c4');
  )sql");
  ASSERT_TRUE(run_migrations(pool(), migrations_through(3)));
  // L1 is carried over, while L2 and L3 fall back to null and empty lists. L4 gets no row, yet
  // doesn't make the migration fail. The times come from the source row and both revisions start
  // at 1.
  EXPECT_EQ(lines(pool(), "SELECT listing_id, authority_json, authority_revision, based_on_material_revision, "
                          "created_at, updated_at FROM listing_source_selection_authority ORDER BY listing_id"),
            (std::vector<std::string>{
                R"(L1|{"selection":{"candidate_id":"a"},"selections":[{"candidate_id":"a"}],"selected_evidence":[]}|1|1|c1|u1)",
                R"(L2|{"selection":null,"selections":[],"selected_evidence":[]}|1|1|c2|u2)",
                R"(L3|{"selection":null,"selections":[],"selected_evidence":[]}|1|1|c3|u3)",
            }));
}

TEST_F(MigrationLedger, MigrationThreeLeavesAnExistingAuthorityAlone) {
  ASSERT_TRUE(run_migrations(pool(), migrations_through(2)));
  // The existing row shares its key (L1, ebay) with a source result. Its revision 7 and its JSON
  // differ from what the migration would write, so an overwrite would be seen.
  exec_unchecked(file(), R"sql(
    CREATE TABLE listing_source_selection_authority (listing_id TEXT NOT NULL, source_id TEXT NOT NULL,
      authority_json TEXT NOT NULL, authority_revision INTEGER NOT NULL DEFAULT 1,
      based_on_material_revision INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
      PRIMARY KEY (listing_id, source_id));
    INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, created_at)
      VALUES ('L1', 'ebay', 'success', NULL, '{"selection":{"candidate_id":"a"}}', 'u1', 'c1');
    INSERT INTO listing_source_selection_authority VALUES ('L1', 'ebay', '{"kept":true}', 7, 3, 'c0', 'u0');
  )sql");
  ASSERT_TRUE(run_migrations(pool(), migrations_through(3)));
  EXPECT_EQ(lines(pool(), "SELECT authority_json, authority_revision FROM listing_source_selection_authority"),
            std::vector<std::string>{R"({"kept":true}|7)"});
}

TEST_F(MigrationLedger, MigrationsSixAndEightRewriteOnlyTheirSettings) {
  ASSERT_TRUE(run_migrations(pool(), migrations_through(5)));
  // The keys to change stand beside near misses: one with the suffix "_extra", a lookup mode
  // scoped to a listing, and a lookup key with another ending.
  exec_unchecked(file(), R"sql(
    INSERT INTO settings (key, value, updated_at) VALUES
      ('auto_apply_description_template', 'true', 't'),
      ('listing_automation:L1:auto_apply_description_template', 'false', 't'),
      ('listing_automation:L1:auto_apply_description_template_extra', 'x', 't'),
      ('discogs_auto_lookup_mode', 'always', 't'),
      ('ebay_auto_lookup_mode', 'inherit', 't'),
      ('listing_automation:L1:ebay_auto_lookup_mode', 'never', 't'),
      ('ebay_auto_lookup_from_kerboai', 'true', 't');
  )sql");
  ASSERT_TRUE(run_embedded_migrations(pool()));
  // The third column is 1 for a row left untouched and 0 for a rewritten one.
  // ebay_auto_lookup_mode already held "inherit" and still shows 0, so it is rewritten whatever
  // its value. Both auto_apply_description_template rows, global and per listing, are gone.
  EXPECT_EQ(lines(pool(), "SELECT key, value, updated_at = 't' FROM settings ORDER BY key"),
            (std::vector<std::string>{
                "discogs_auto_lookup_mode|inherit|0",
                "ebay_auto_lookup_from_kerboai|true|1",
                "ebay_auto_lookup_mode|inherit|0",
                "listing_automation:L1:auto_apply_description_template_extra|x|1",
                "listing_automation:L1:ebay_auto_lookup_mode|never|1",
            }));
  // SQLite's CURRENT_TIMESTAMP form: date, a space, the time to the second.
  auto stamp = lines(pool(), "SELECT updated_at FROM settings WHERE key = 'discogs_auto_lookup_mode'");
  // Must stop the test on failure, since the next lines index stamp[0].
  ASSERT_EQ(stamp.size(), 1u);
  // 10 characters of date, 1 space and 8 of time make 19; the space is therefore at index 10,
  // where an ISO 8601 stamp would have a 'T'.
  EXPECT_EQ(stamp[0].size(), 19u);
  EXPECT_EQ(stamp[0][10], ' ');
}

}  // namespace
}  // namespace kerbonix::db::testing
