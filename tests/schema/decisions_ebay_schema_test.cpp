// The field decision ledger's upgrade and back-fill, the Auto Fill snapshots,
// and the eBay category tables.

#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

// Each test puts the database into an earlier state, either the baseline schema or tables created
// by hand in an older shape, then runs ensure() and queries the result. Rows that must survive or
// be back-filled are inserted before ensure(), since it works on what it finds. Running it again
// must leave finished rows as they are. The remaining checks cover what the finished schema
// enforces: cascades, references set to null, and uniqueness.
class DecisionsAndCategories : public SchemaDb {};

TEST_F(DecisionsAndCategories, PastAutoFillDecisionsGetTheirWorkflowOwner) {
  apply_baseline();
  // The first two rows qualify and show that the order of the four parts in the operation id does
  // not matter. Each later row breaks one condition: d3 has no max part, d4 writes MODE in
  // capitals, d5 has a user as actor, d6 was rejected and d7 has no decision kind.
  struct Case {
    const char* id;
    const char* operation_id;
    const char* actor;
    const char* action;
    const char* kind;  // SQL literal
    // text() gives a NULL column back as "<null>", so these rows expect the owner to remain unset.
    const char* owner_after;
  } cases[] = {
      {"d1", "af|mode=x|min=2|consensus=3|max=4", "system", "applied", "'system_pick'", "auto_fill"},
      {"d2", "|max=4|consensus=3|min=2|mode=x", "system", "applied", "'system_pick'", "auto_fill"},
      {"d3", "af|mode=x|min=2|consensus=3", "system", "applied", "'system_pick'", "<null>"},
      {"d4", "af|MODE=x|min=2|consensus=3|max=4", "system", "applied", "'system_pick'", "<null>"},
      {"d5", "af|mode=x|min=2|consensus=3|max=4", "user", "applied", "'system_pick'", "<null>"},
      {"d6", "af|mode=x|min=2|consensus=3|max=4", "system", "rejected", "'system_pick'", "<null>"},
      {"d7", "af|mode=x|min=2|consensus=3|max=4", "system", "applied", "NULL", "<null>"},
  };
  for (const auto& c : cases) {
    exec(std::string("INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
                     "reasons_json, action, actor, created_at, decision_kind) VALUES ('") +
         c.id + "', '" + c.operation_id + "', 'L', 'f', 'f', 'v', 's', '[]', '" + c.action + "', '" + c.actor +
         "', 'c', " + c.kind + ")");
  }
  ensure();
  // This row meets all the back-fill conditions but already has an owner. It goes in after the
  // first ensure() and before the second, so it shows that a later run fills only missing owners
  // and keeps "review".
  exec(
      "INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json, "
      "action, actor, created_at, decision_kind, workflow_owner) VALUES ('d8', 'af|mode=x|min=2|consensus=3|max=4', "
      "'L', 'f', 'f', 'v', 's', '[]', 'applied', 'system', 'c', 'system_pick', 'review')");
  ensure();
  // Read after the second run, so these checks also show that repeating ensure() does not change
  // the outcome for the earlier rows.
  for (const auto& c : cases) {
    EXPECT_EQ(text(std::string("SELECT workflow_owner FROM field_decisions WHERE id = '") + c.id + "'"), c.owner_after)
        << c.id;
  }
  EXPECT_EQ(text("SELECT workflow_owner FROM field_decisions WHERE id = 'd8'"), "review");
}

TEST_F(DecisionsAndCategories, OlderDecisionTableGainsColumnsBeforeItsIndexes) {
  // The old decision table has 14 columns, and its INSERT gives values by position, so the two
  // lists must stay in step. The snapshot table likewise starts without a generation column.
  exec_unchecked(R"sql(
    CREATE TABLE field_decisions (id TEXT PRIMARY KEY, operation_id TEXT NOT NULL, listing_id TEXT NOT NULL,
      field_key TEXT NOT NULL, field_path TEXT NOT NULL, value TEXT NOT NULL, previous_value TEXT,
      source TEXT NOT NULL, score REAL, reasons_json TEXT NOT NULL, action TEXT NOT NULL, actor TEXT NOT NULL,
      evidence_ref TEXT, created_at TEXT NOT NULL);
    INSERT INTO field_decisions VALUES ('d1', 'op', 'L', 'f', 'f', 'v', NULL, 's', 0.5, '[]', 'applied', 'user', NULL, 'c');
    CREATE TABLE listing_auto_fill_plan_snapshots (listing_id TEXT PRIMARY KEY, snapshot_version TEXT NOT NULL,
      inputs_signature TEXT NOT NULL, resolved_fields_json TEXT NOT NULL, updated_at TEXT NOT NULL);
    INSERT INTO listing_auto_fill_plan_snapshots VALUES ('L', 'v1', 'sig', '{}', 'u');
  )sql");
  ensure();
  // 14 old columns plus 13 added ones.
  EXPECT_EQ(columns("field_decisions").size(), 27u);
  // The existing row gets stale 0, has no completeness score and keeps its value. The coalesce is
  // needed because joining NULL with || would make the whole text NULL.
  EXPECT_EQ(text("SELECT stale || '/' || coalesce(trace_completeness_score, 'null') || '/' || value "
                 "FROM field_decisions"),
            "0/null/v");
  // Both indexes must exist after the upgrade. SQLite refuses an index on a column that the table
  // lacks, which is why the columns have to be added first.
  EXPECT_EQ(text("SELECT count(*) FROM sqlite_master WHERE name IN ('idx_field_decisions_stale', "
                 "'idx_field_decisions_completeness')"),
            "2");
  EXPECT_EQ(columns("listing_auto_fill_plan_snapshots").back(), "resolution_generation");
  // The old row gets generation 1 and keeps its signature, so 1 and "sig" join to "1sig".
  EXPECT_EQ(text("SELECT resolution_generation || inputs_signature FROM listing_auto_fill_plan_snapshots"), "1sig");
}

TEST_F(DecisionsAndCategories, DeletingADecisionCascadesToItsDetailsAndNullsContracts) {
  apply_baseline();
  ensure();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L", "t"));
  // Parents come before the rows that name them: the decision before its candidate, note and
  // contract, and both runs before the delta that links r1 to r0.
  exec(R"sql(
    INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
      action, actor, created_at) VALUES ('d1', 'op', 'L', 'f', 'f', 'v', 's', '[]', 'applied', 'user', 'c');
    INSERT INTO field_decision_candidates (id, decision_id, source, value, reasons_json, created_at)
      VALUES ('c1', 'd1', 's', 'v', '[]', 'c');
    INSERT INTO field_decision_notes VALUES ('n1', 'd1', 'user', 'note', 'c');
    INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at)
      VALUES ('r1', 'L', 't', 's', 'c'), ('r0', 'L', 't', 's', 'c');
    INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, created_at) VALUES ('dl', 'r1', 'r0', 'c');
    INSERT INTO field_resolution_decision_contracts (id, run_id, field_decision_id, field_key, selected_value, created_at)
      VALUES ('k1', 'r1', 'd1', 'f', 'v', 'c');
  )sql");
  exec("DELETE FROM field_decisions WHERE id = 'd1'");
  EXPECT_EQ(text("SELECT count(*) FROM field_decision_candidates"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM field_decision_notes"), "0");
  // Unlike the candidate and the note, the contract row survives and only its reference is
  // cleared. It belongs to run r1, which still exists.
  EXPECT_EQ(text("SELECT coalesce(field_decision_id, 'null') FROM field_resolution_decision_contracts"), "null");
  // Only the previous run is deleted. The delta stays because its current run r1 remains, and its
  // link to r0 becomes NULL.
  exec("DELETE FROM field_resolution_runs WHERE id = 'r0'");
  EXPECT_EQ(text("SELECT coalesce(previous_run_id, 'null') FROM field_resolution_run_deltas"), "null");
}

TEST_F(DecisionsAndCategories, OlderCategoryMetaGainsItsColumnsAndCategoriesStayUniquePerSite) {
  exec_unchecked(R"sql(
    CREATE TABLE ebay_category_meta (site_id INTEGER PRIMARY KEY, updated_at TEXT NOT NULL);
    INSERT INTO ebay_category_meta VALUES (0, 'u');
  )sql");
  ensure();
  // The order is part of the check: the two old columns stay in front and the added ones follow.
  EXPECT_EQ(columns("ebay_category_meta"),
            (std::vector<std::string>{"site_id", "updated_at", "checked_at", "marketplace_id", "category_tree_id",
                                      "category_tree_version", "row_count"}));
  // The old row reads as row count 0 with no check time and no marketplace, which gives "0" and
  // two dashes.
  EXPECT_EQ(
      text("SELECT row_count || coalesce(checked_at, '-') || coalesce(marketplace_id, '-') FROM ebay_category_meta"),
      "0--");
  // Category 11 is accepted for site 0 and again for site 3. The third insert repeats site 0 and
  // is refused although its name and path differ, so uniqueness rests on site and category id
  // together.
  exec("INSERT INTO ebay_categories (site_id, category_id, name, path) VALUES (0, '11', 'CDs', 'Music > CDs')");
  exec("INSERT INTO ebay_categories (site_id, category_id, name, path) VALUES (3, '11', 'CDs', 'Music > CDs')");
  EXPECT_FALSE(try_exec("INSERT INTO ebay_categories (site_id, category_id, name, path) VALUES (0, '11', 'x', 'y')"));
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
