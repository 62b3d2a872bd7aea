// Which tables, indexes and triggers each way of building the schema leaves,
// and that the ways agree.

#include <algorithm>
#include <set>

#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

using Names = std::vector<std::string>;

// Thirty ordinary tables and the search index. The list is compared directly with object_names(),
// which sorts by name, so it has to stay in alphabetical order.
const Names kBaselineTables{
    "correction_signals",
    "discogs_cache",
    "ebay_categories",
    "ebay_category_conditions",
    "ebay_category_meta",
    "field_decision_candidates",
    "field_decision_chain_steps",
    "field_decision_notes",
    "field_decisions",
    "field_resolution_decision_components",
    "field_resolution_decision_contracts",
    "field_resolution_decision_sources",
    "field_resolution_policy_preview_risks",
    "field_resolution_policy_preview_transitions",
    "field_resolution_policy_previews",
    "field_resolution_policy_snapshots",
    "field_resolution_run_deltas",
    "field_resolution_runs",
    "jobs",
    "learning_rules",
    "listing_source_events",
    "listing_source_match_overrides",
    "listing_source_results",
    "listings",
    "listings_fts",
    "photo_folders",
    "photos",
    "resolver_panel_score_snapshots",
    "settings",
    "source_api_cache",
    "templates",
};

// Holds only indexes with a name of their own: object_names() leaves out those SQLite makes itself
// for primary keys and UNIQUE constraints. This list is kept sorted as well.
const Names kBaselineIndexes{
    "idx_correction_signals_threshold",
    "idx_discogs_cache_updated",
    "idx_ebay_categories_site_category",
    "idx_ebay_categories_site_name",
    "idx_ebay_categories_site_parent",
    "idx_ebay_categories_site_path",
    "idx_ebay_category_conditions_updated",
    "idx_field_decision_candidates_decision",
    "idx_field_decision_chain_steps_decision",
    "idx_field_decision_notes_decision",
    "idx_field_decisions_completeness",
    "idx_field_decisions_field",
    "idx_field_decisions_listing",
    "idx_field_decisions_operation",
    "idx_field_decisions_stale",
    "idx_field_resolution_decision_components_contract",
    "idx_field_resolution_decision_contracts_run_created",
    "idx_field_resolution_decision_contracts_run_field",
    "idx_field_resolution_decision_sources_contract",
    "idx_field_resolution_policy_preview_risks_preview",
    "idx_field_resolution_policy_preview_transitions_preview",
    "idx_field_resolution_policy_previews_change_created",
    "idx_field_resolution_policy_previews_setting_created",
    "idx_field_resolution_policy_snapshots_created_at",
    "idx_field_resolution_run_deltas_runs",
    "idx_field_resolution_runs_listing_timestamp",
    "idx_field_resolution_runs_operation",
    "idx_jobs_entity",
    "idx_jobs_status_updated",
    "idx_learning_rules_match",
    "idx_learning_rules_unique",
    "idx_listing_source_match_overrides_listing_source",
    "idx_listing_source_match_overrides_source_action",
    "idx_listings_job_status",
    "idx_listings_status",
    "idx_photo_folders_parent",
    "idx_photo_folders_parent_name",
    "idx_photos_folder",
    "idx_photos_listing",
    "idx_resolver_panel_score_snapshots_lookup",
    "idx_source_api_cache_updated",
    "idx_source_events_listing_created",
    "idx_source_results_listing",
    "ux_source_results_listing_source",
};

// Measured against the baseline alone: one of these, listing_source_selection_authority, may
// already be there when the pass runs, as the test for the later migrations sets up. Order is free
// here, because sorted_union() sorts.
const Names kEnsureOnlyTables{"listing_auto_fill_plan_snapshots", "listing_source_selection_authority",
                              "mark_entries_reported", "publish_claims", "resolver_panel_score_cohorts",
                              "schema_repairs"};
// Some of these belong to tables that the baseline creates, so the pass also adds indexes to
// tables it finds in place.
const Names kEnsureOnlyIndexes{"idx_listings_job_type_stage", "idx_resolver_panel_score_cohorts_current", "idx_resolver_panel_score_snapshots_latest",
                               "idx_resolver_panel_score_snapshots_source"};
// Migration 2 drops these again; the ensure pass never creates them.
const Names kRetiredTables{"correction_signals", "learning_rules"};
// SQLite drops an index along with its table, so the tests drop only the tables and expect these
// to be gone too.
const Names kRetiredIndexes{"idx_correction_signals_threshold", "idx_learning_rules_match",
                            "idx_learning_rules_unique"};
// The triggers for delete, insert and update on listings, in the sorted order that object_names()
// returns.
const Names kTriggers{"listings_ad", "listings_ai", "listings_au"};

// Duplicates are kept, so a name entered in both lists makes the comparison fail instead of
// passing unnoticed.
Names sorted_union(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// Keeps the order of what remains, so a sorted list stays sorted. Names in drop that the list does
// not hold are ignored.
Names without(Names a, const Names& drop) {
  std::erase_if(a, [&](const std::string& n) { return std::find(drop.begin(), drop.end(), n) != drop.end(); });
  return a;
}

// Adds a second way to describe a schema. The inherited schema_dump() keeps the raw CREATE text
// and suits before/after checks on one database; shape() is for two databases that reached the
// same schema by different routes, where added columns stand in another order.
class SchemaObjects : public SchemaDb {
 protected:
  // The shape of every table as SQLite reports it, independent of column order
  // and of how the CREATE text was written.
  Json shape() {
    Json out = Json::object();
    for (const std::string& table : object_names("table")) {
      // Each column or key becomes a JSON string in a set, which removes the order. The column
      // number is left out of the query for the same reason.
      std::set<std::string> cols, fks;
      for (const Row& r :
           rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo('" + table + "')"))
        cols.insert(r.to_json().dump());
      // The rows carry no key number, so a foreign key over two columns appears as two entries,
      // one for each pair of columns.
      for (const Row& r :
           rows("SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('" + table +
                "')"))
        fks.insert(r.to_json().dump());
      out["table:" + table] = {{"columns", cols}, {"foreign_keys", fks}};
    }
    // Automatic indexes are skipped by their sqlite_ prefix; the primary keys behind them are
    // already covered by the pk value of the columns.
    for (const Row& idx :
         rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'")) {
      std::string name = idx.get_text(0);
      Json keys = Json::array();
      // Unlike table columns, the columns of an index keep their order, because it decides which
      // queries the index can serve. key = 1 leaves out the rowid or key columns that SQLite
      // appends to an index by itself.
      for (const Row& r :
           rows("SELECT name, \"desc\", coll FROM pragma_index_xinfo('" + name + "') WHERE key = 1 ORDER BY seqno"))
        keys.push_back(r.to_json());
      // SQLite reports uniqueness in the list of a table's indexes, not in the details of one
      // index, hence the lookup through the table name.
      std::string unique =
          text("SELECT \"unique\" FROM pragma_index_list('" + idx.get_text(1) + "') WHERE name = '" + name + "'");
      out["index:" + name] = {{"table", idx.get_text(1)}, {"unique", unique}, {"keys", keys}};
    }
    for (const Row& trg : rows("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"))
      out["trigger:" + trg.get_text(0)] = trg.get_text(1);
    return out;
  }
};

TEST_F(SchemaObjects, BaselineCreatesItsThirtyTablesSearchIndexTriggersAndIndexes) {
  apply_baseline();
  EXPECT_EQ(object_names("table"), kBaselineTables);
  EXPECT_EQ(object_names("index"), kBaselineIndexes);
  EXPECT_EQ(object_names("trigger"), kTriggers);
  EXPECT_EQ(columns("listings_fts"), (Names{"id", "title", "description", "category", "details", "item_specifics"}));
  // Two fewer than after the pass, which appends ebay_item_uuid and ebay_ended_item_id.
  EXPECT_EQ(columns("listings").size(), 98u);
}

// One existing table is enough for the script to fail. The baseline is therefore for a database
// without these tables, while ensure() can run over one that has them.
TEST_F(SchemaObjects, BaselineUsesPlainCreateSoItFailsOverExistingTables) {
  exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
  EXPECT_FALSE(try_exec(baseline_migration_sql()));
}

// Comparing whole lists works both ways: a missing object fails the test, and so does one that
// nobody listed.
TEST_F(SchemaObjects, EnsureAfterBaselineAddsOnlyTheTablesNoMigrationCreates) {
  apply_baseline();
  ensure();
  EXPECT_EQ(object_names("table"), sorted_union(kBaselineTables, kEnsureOnlyTables));
  EXPECT_EQ(object_names("index"), sorted_union(kBaselineIndexes, kEnsureOnlyIndexes));
  EXPECT_EQ(object_names("trigger"), kTriggers);
  // The decision ledger gains its workflow owner as the last column.
  EXPECT_EQ(columns("field_decisions").back(), "workflow_owner");
  EXPECT_EQ(columns("listing_auto_fill_plan_snapshots"),
            (Names{"listing_id", "snapshot_version", "inputs_signature", "resolved_fields_json",
                   "resolution_generation", "updated_at"}));
}

TEST_F(SchemaObjects, EnsureOnAnEmptyDatabaseBuildsTheSameCurrentSchema) {
  apply_baseline();
  ensure();
  // The pass does not create these two tables, so they have to go from the baseline's side before
  // the two schemas can be equal.
  for (const std::string& table : kRetiredTables) exec("DROP TABLE " + table);
  // Must be taken before TearDown(), which closes this database and deletes its directory.
  Json from_baseline = shape();

  TearDown();
  SetUp();
  ensure();
  EXPECT_EQ(object_names("table"), without(sorted_union(kBaselineTables, kEnsureOnlyTables), kRetiredTables));
  EXPECT_EQ(object_names("index"), without(sorted_union(kBaselineIndexes, kEnsureOnlyIndexes), kRetiredIndexes));
  Json from_nothing = shape();
  // A key missing on the other side reads as null, which equals no recorded shape, so the failure
  // message names the object that is absent.
  for (auto& [key, value] : from_baseline.items()) {
    EXPECT_EQ(from_nothing.value(key, Json()), value) << key;
  }
  // The loop only looks for what the baseline's side has; the equal size rules out extra objects
  // on the other side.
  EXPECT_EQ(from_nothing.size(), from_baseline.size());
}

TEST_F(SchemaObjects, EnsureAfterTheLaterMigrationsBuildsOnTheirWork) {
  apply_baseline();
  // What migrations 2 to 5 leave behind: the learning tables gone, the
  // authority table created and two columns added.
  exec(R"sql(
    DROP TABLE correction_signals;
    DROP TABLE learning_rules;
    CREATE TABLE listing_source_selection_authority (listing_id TEXT NOT NULL, source_id TEXT NOT NULL,
      authority_json TEXT NOT NULL, authority_revision INTEGER NOT NULL DEFAULT 1,
      based_on_material_revision INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
      PRIMARY KEY (listing_id, source_id),
      FOREIGN KEY (listing_id, source_id) REFERENCES listing_source_results(listing_id, source_id) ON DELETE CASCADE);
    ALTER TABLE resolver_panel_score_snapshots ADD COLUMN score_authority_active INTEGER NOT NULL DEFAULT 1;
    ALTER TABLE listing_source_results ADD COLUMN projection_revision INTEGER NOT NULL DEFAULT 1;
  )sql");
  // The pass has to accept the table and the two columns made above as they are, and add only what
  // is still missing.
  ensure();
  EXPECT_EQ(object_names("table"), without(sorted_union(kBaselineTables, kEnsureOnlyTables), kRetiredTables));
  EXPECT_EQ(object_names("index"), without(sorted_union(kBaselineIndexes, kEnsureOnlyIndexes), kRetiredIndexes));
  // projection_revision was there before the pass, so it stands ahead of material_revision, which
  // the pass appends.
  auto results = columns("listing_source_results");
  EXPECT_EQ(std::vector<std::string>(results.end() - 2, results.end()),
            (Names{"projection_revision", "material_revision"}));
  // The first six columns are the baseline's. The seventh was added by hand above, and the pass
  // puts its three columns after it.
  auto scores = columns("resolver_panel_score_snapshots");
  EXPECT_EQ(std::vector<std::string>(scores.begin() + 6, scores.end()),
            (Names{"score_authority_active", "request_sequence", "source_id", "candidate_content_hash"}));
}

TEST_F(SchemaObjects, SecondEnsureChangesNeitherSchemaNorAnyRow) {
  apply_baseline();
  // The rows are stored before the first ensure(), so that any conversion of old data happens in
  // that run and the second one finds nothing left to do.
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "Kind of Blue", {{"price", "12.5"}, {"ebay_shipping_free", "1"}}));
  exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json, marketplace)
    VALUES ('t2', 'Default', '[]', '{}', '', '{}', 'x', 'x', '["discogs","kerboai"]', '');
    INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, created_at)
    VALUES ('L1', 'discogs', 'done', 'r1',
      '{"request_context":{"query_source":"barcode"},"evidence":[{"result_id":"R1","title":"a"}],"selection":{"candidate_id":"r1"}}',
      'u', 'c');
    INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, candidate_key, updated_at)
    VALUES ('L1', 'sr3:a', 'k', 'u'), ('L1', 'old:a', 'k', 'u');
    INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
      action, actor, created_at, decision_kind)
    VALUES ('d1', 'op|mode=a|min=1|consensus=2|max=3', 'L1', 'title', 'title', 'v', 's', '[]', 'applied', 'system',
      'c', 'system_pick');
  )sql");
  ensure();

  // Any write to an ordinary table on the second run shows up in this log.
  exec("CREATE TABLE write_log (tbl TEXT, op TEXT)");
  // Virtual tables can't carry triggers, so the search index and its storage tables are left out;
  // the log itself is left out as well. Changes to the index show in data_dump() instead.
  for (const std::string& table :
       texts("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
             "AND name NOT LIKE 'listings_fts_%' AND name NOT LIKE 'sqlite_%' AND name <> 'write_log'")) {
    for (std::string op : {"INSERT", "UPDATE", "DELETE"}) {
      exec("CREATE TRIGGER log_" + op + "_" + table + " AFTER " + op + " ON " + table +
           " BEGIN INSERT INTO write_log VALUES ('" + table + "', '" + op + "'); END");
    }
  }
  // Both dumps are taken with the log and its triggers in place, so these appear on both sides of
  // the comparison.
  Json schema_before = schema_dump();
  Json data_before = data_dump();
  ensure();
  // An UPDATE that writes back the same value leaves the dumps equal but still fires its trigger,
  // so only the log can show it.
  EXPECT_EQ(texts("SELECT tbl || ' ' || op FROM write_log"), Names{});
  EXPECT_EQ(schema_dump(), schema_before);
  EXPECT_EQ(data_dump(), data_before);
}

TEST_F(SchemaObjects, ForeignKeysCascadeWhereDeclaredAndBlockWhereNot) {
  apply_baseline();
  ensure();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "a"));
  // Builds a chain below the listing, from run to contract to component, with a match override and
  // a photo beside it.
  exec(R"sql(
    INSERT INTO listing_source_match_overrides VALUES ('L1', 'ebay', 'c1', 'cleared', 'x', 'x');
    INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at)
      VALUES ('run1', 'L1', 't', 's', 'c');
    INSERT INTO field_resolution_decision_contracts (id, run_id, field_key, selected_value, created_at)
      VALUES ('k1', 'run1', 'title', 'v', 'c');
    INSERT INTO field_resolution_decision_components (id, contract_id, component_type, component_code)
      VALUES ('p1', 'k1', 't', 'c');
    INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('ph1', 'L1', 'f', 'h', 0, 'c');
  )sql");
  // The photo still names the listing, and that key has no delete action.
  EXPECT_FALSE(try_exec("DELETE FROM listings WHERE id = 'L1'"));
  // Once no photo refers to L1, nothing blocks the delete; the photo row itself stays.
  exec("UPDATE photos SET listing_id = NULL");
  exec("DELETE FROM listings WHERE id = 'L1'");
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_match_overrides"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs"), "0");
  // The component names only its contract, so it goes only if the delete passes through the run
  // and the contract as well.
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_decision_components"), "0");
  // A template that a listing refers to can't go either.
  exec(insert_listing_sql("L2", "b"));
  EXPECT_FALSE(try_exec("DELETE FROM templates WHERE id = 't1'"));

  // An authority row lives only beside its results row.
  EXPECT_FALSE(
      try_exec("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, "
               "created_at, updated_at) VALUES ('L2', 'ebay', '{}', 'c', 'u')"));
}

TEST_F(SchemaObjects, FolderNamesAreUniqueUnderOneParentOnly) {
  ensure();
  // Both folders have no parent and may share a name, because SQLite treats NULLs in a unique
  // index as different from each other.
  exec("INSERT INTO photo_folders VALUES ('f1', NULL, 'Box', 'c', 'u'), ('f2', NULL, 'Box', 'c', 'u')");
  exec("INSERT INTO photo_folders VALUES ('f3', 'f1', 'Inner', 'c', 'u')");
  // Here the parent is the same real folder, f1, so the second Inner is refused.
  EXPECT_FALSE(try_exec("INSERT INTO photo_folders VALUES ('f4', 'f1', 'Inner', 'c', 'u')"));
  // The name is free; what fails is the foreign key, since there is no folder nope.
  EXPECT_FALSE(try_exec("INSERT INTO photo_folders VALUES ('f5', 'nope', 'X', 'c', 'u')"));
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
