// The source tables upgrade: legacy names, revisions, authority back-fill and
// completion, and the pruning of stored scores.

#include "db/schema/source_authority_completion.hpp"
#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

// Puts older tables and rows in a database, runs the schema upgrade over them and reads the
// outcome back, for source results, events, selection authorities and stored panel scores. The old
// state must be in place before the ensure() under test, which is why tests create tables or
// insert rows first. Outcomes are mostly read as concatenated strings in a fixed order, so a
// single comparison covers several columns. The completion of an authority document is also
// checked without a database, by calling the function that works on its JSON text.
class SourceTables : public SchemaDb {};

// The source tables as builds before the baseline left them.
constexpr std::string_view kLegacySourceTables = R"sql(
  CREATE TABLE listing_source_results (listing_id TEXT NOT NULL, source_kind TEXT NOT NULL, status TEXT NOT NULL,
    run_id TEXT, snapshot_json TEXT NOT NULL, updated_at TEXT NOT NULL, created_at TEXT NOT NULL,
    PRIMARY KEY (listing_id, source_kind));
  CREATE TABLE listing_source_events (id TEXT PRIMARY KEY, listing_id TEXT NOT NULL, source_kind TEXT NOT NULL,
    event_type TEXT NOT NULL, run_id TEXT, payload_json TEXT NOT NULL, created_at TEXT NOT NULL);
  CREATE TABLE listing_source_match_overrides (listing_id TEXT NOT NULL, source_kind TEXT NOT NULL,
    source_id TEXT, candidate_key TEXT NOT NULL, action TEXT NOT NULL, created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL, PRIMARY KEY (listing_id, source_kind, candidate_key, action));
  INSERT INTO listing_source_results VALUES
    ('L1', 'discogs', 'done', 'r1', '{"selection":{"candidate_id":"d1"},"selections":[{"candidate_id":"d1"}]}', 'u1', 'c1'),
    ('L1', 'ebay', 'done', 'r2', 'not json', 'u2', 'c2'),
    ('L2', 'bestbuy', 'done', NULL, '{"selections":"not a list"}', 'u3', 'c3');
  INSERT INTO listing_source_events VALUES ('e1', 'L1', 'discogs', 'searched', 'r1', '{}', 'c');
  INSERT INTO listing_source_match_overrides VALUES ('L1', 'ebay', 'ebay', 'k', 'cleared', 'c', 'u');
)sql";

// The legacy rows differ on purpose. L1/discogs has a usable snapshot, L1/ebay has one that is not
// JSON and so gets no authority, and the selections of L2/bestbuy are a string, which ends up as
// an empty list.
TEST_F(SourceTables, OldShapeTablesAreRenamedCompletedAndKeepTheirRows) {
  exec_unchecked(kLegacySourceTables);
  ensure();

  // The renamed source_id keeps the second place that source_kind had, and the two revision
  // columns come after all the old ones. The comparison is by position, so a table rebuilt in
  // another order would fail here.
  EXPECT_EQ(columns("listing_source_results"),
            (std::vector<std::string>{"listing_id", "source_id", "status", "run_id", "snapshot_json", "updated_at",
                                      "created_at", "material_revision", "projection_revision"}));
  // Rows that predate the revisions read 1 for both, as in L1/discogs/done/1/1. In SQL a NULL
  // operand makes the whole concatenation NULL, so a match also shows that no part was left unset.
  EXPECT_EQ(texts("SELECT listing_id || '/' || source_id || '/' || status || '/' || material_revision || '/' || "
                  "projection_revision FROM listing_source_results ORDER BY 1"),
            (std::vector<std::string>{"L1/discogs/done/1/1", "L1/ebay/done/1/1", "L2/bestbuy/done/1/1"}));
  EXPECT_EQ(text("SELECT source_id FROM listing_source_events"), "discogs");
  // A table that already has source_id keeps both columns as they are.
  EXPECT_EQ(columns("listing_source_match_overrides"),
            (std::vector<std::string>{"listing_id", "source_kind", "source_id", "candidate_key", "action", "created_at",
                                      "updated_at"}));

  // Every results row with readable JSON has its authority, dated like its row.
  EXPECT_EQ(
      texts("SELECT listing_id || '/' || source_id || ' ' || authority_json || ' ' || authority_revision || "
            "based_on_material_revision || ' ' || created_at || updated_at "
            "FROM listing_source_selection_authority ORDER BY 1"),
      (std::vector<std::string>{
          R"(L1/discogs {"selection":{"candidate_id":"d1","use_origin":"observed"},"selections":[{"candidate_id":"d1","use_origin":"observed"}],"selected_evidence":[]} 11 c1u1)",
          R"(L2/bestbuy {"selection":null,"selections":[],"selected_evidence":[]} 11 c3u3)"}));
  // The rename left the results key usable by the authority's foreign key.
  exec("DELETE FROM listing_source_results WHERE listing_id = 'L1' AND source_id = 'discogs'");
  // There were two authorities. Deleting the L1/discogs results row takes its authority along
  // through the foreign key, and only the one of L2/bestbuy is left.
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_selection_authority"), "1");
}

// An authority table with neither revision column. The based-on revision has to come from the
// results row with the same listing and source, and one authority, L9, has no such row.
TEST_F(SourceTables, AuthorityWithoutMaterialRevisionTakesItsResultsRowsOne) {
  exec_unchecked(R"sql(
    CREATE TABLE listing_source_results (listing_id TEXT NOT NULL, source_id TEXT NOT NULL, status TEXT NOT NULL,
      run_id TEXT, snapshot_json TEXT NOT NULL, updated_at TEXT NOT NULL, created_at TEXT NOT NULL,
      material_revision INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (listing_id, source_id));
    CREATE TABLE listing_source_selection_authority (listing_id TEXT NOT NULL, source_id TEXT NOT NULL,
      authority_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
      PRIMARY KEY (listing_id, source_id));
    INSERT INTO listing_source_results VALUES ('L1', 'ebay', 'done', NULL, 'x', 'u', 'c', 4);
    INSERT INTO listing_source_selection_authority VALUES
      ('L1', 'ebay', '{"selection":null,"selections":[],"selected_evidence":[]}', 'c', 'u'),
      ('L9', 'ebay', '{"selection":null,"selections":[],"selected_evidence":[]}', 'c', 'u');
  )sql");
  ensure();
  // L1 takes the 4 of its results row, though that row's snapshot is not JSON. L9 finds no results
  // row, so it falls back to 1 and stays in the table. authority_revision starts at 1 for both.
  EXPECT_EQ(texts("SELECT listing_id || ':' || authority_revision || ':' || based_on_material_revision "
                  "FROM listing_source_selection_authority ORDER BY 1"),
            (std::vector<std::string>{"L1:1:4", "L9:1:1"}));
}

// Calls the completion with an authority and the snapshot it is completed from. The answer has two
// layers: the outer one tells whether the call worked, the inner one holds the new text or is
// empty when there is nothing to write.
TEST(AuthorityCompletion, UseOriginsAndSelectedEvidenceAreCompletedOnlyWhereMissing) {
  // Stands for the empty inner optional, so that changed and unchanged cases go through the same
  // comparison.
  constexpr const char* kNone = "<unchanged>";
  // Matching ignores case and surrounding blanks: " Barcode_MANUAL " gives "manual", and candidate
  // " ABC " finds evidence "abc" while its stored id keeps its blanks. In that evidence case "zzz"
  // matches no candidate, and the third item equals the first but for the order of its keys, so
  // one copy is kept.
  struct Case {
    const char* name;
    const char* authority;
    const char* snapshot;
    // The full text of the document, so the place of an added key counts too: use_origin goes
    // after the keys a selection already has, metadata included.
    const char* expected;
  } cases[] = {
      {"manual query source",
       R"({"selection":{"candidate_id":"a"},"selections":[{"candidate_id":"a"}],"selected_evidence":[]})",
       R"({"request_context":{"query_source":" Barcode_MANUAL "}})",
       R"({"selection":{"candidate_id":"a","use_origin":"manual"},"selections":[{"candidate_id":"a","use_origin":"manual"}],"selected_evidence":[]})"},
      {"automatic query source", R"({"selection":null,"selections":[{"candidate_id":"a"}],"selected_evidence":[]})",
       R"({"request_context":{"query_source":"barcode"}})",
       R"({"selection":null,"selections":[{"candidate_id":"a","use_origin":"observed"}],"selected_evidence":[]})"},
      {"user selected in metadata wins over the query source",
       R"({"selection":{"candidate_id":"a","metadata":{"reason":" User_Selected "}},"selections":[],"selected_evidence":[]})",
       R"({"request_context":{"query_source":"barcode"}})",
       R"({"selection":{"candidate_id":"a","metadata":{"reason":" User_Selected "},"use_origin":"manual"},"selections":[],"selected_evidence":[]})"},
      {"undecodable snapshot still completes origins",
       R"({"selection":{"candidate_id":"a"},"selections":[],"selected_evidence":[]})", "{oops",
       R"({"selection":{"candidate_id":"a","use_origin":"observed"},"selections":[],"selected_evidence":[]})"},
      {"existing origins stay and matching evidence is rebuilt once",
       R"({"selection":{"candidate_id":" ABC ","use_origin":"manual"},"selections":[],"selected_evidence":[]})",
       R"({"evidence":[{"result_id":"abc","v":1},{"result_id":"zzz"},{"v":1,"result_id":"abc"}]})",
       R"({"selection":{"candidate_id":" ABC ","use_origin":"manual"},"selections":[],"selected_evidence":[{"result_id":"abc","v":1}]})"},
      {"non-empty selected evidence is never rebuilt",
       R"({"selection":{"candidate_id":"a","use_origin":"manual"},"selections":[],"selected_evidence":[{"result_id":"q"}]})",
       R"({"evidence":[{"result_id":"a"}]})", kNone},
      {"complete origins and no matching evidence",
       R"({"selection":{"candidate_id":"a","use_origin":"observed"},"selections":[],"selected_evidence":[]})",
       R"({"evidence":[{"result_id":"b"}]})", kNone},
      {"authority that does not decode", "not json", R"({})", kNone},
      {"authority with an unknown use origin", R"({"selection":{"use_origin":"robot"},"selections":[]})", R"({})",
       kNone},
  };
  for (const auto& c : cases) {
    auto completed = complete_selection_authority_json(c.authority, c.snapshot);
    // Holds for undecodable input as well: "not json" as the authority is no failure, just a
    // document left unchanged. It has to be an ASSERT because the next line dereferences the
    // result.
    ASSERT_TRUE(completed) << c.name;
    EXPECT_EQ(completed->value_or(kNone), c.expected) << c.name;
    // A completed document needs nothing more.
    if (*completed) {
      // Feeds the result back with the same snapshot. In the evidence case the second call meets a
      // list that is no longer empty and leaves it, so repeated upgrades settle instead of
      // rewriting the row.
      auto again = complete_selection_authority_json(**completed, c.snapshot);
      ASSERT_TRUE(again);
      EXPECT_FALSE(*again) << c.name;
    }
  }
}

// L1 has ten signatures of the current scheme. Ranked by greatest sequence they are a, b, c, D, e,
// mixed, g, h, i and j, so the last two go. sr2:old goes despite its sequence of 99, and SR3:D
// stays because the scheme prefix is matched without regard to case.
TEST_F(SourceTables, StoredScoresKeepOnlyTheEightNewestCurrentSchemeRequestsPerListing) {
  // Creates the score table in its current shape, so that the rows below can be inserted with a
  // request_sequence.
  ensure();
  std::string insert =
      "INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, candidate_key, "
      "updated_at) VALUES "
      "('L1', 'sr3:a', 10, 'k', 'u'), ('L1', 'sr3:b', 9, 'k', 'u'), ('L1', 'sr3:c', 8, 'k', 'u'), "
      "('L1', 'SR3:D', 7, 'k', 'u'), ('L1', 'sr3:e', 6, 'k', 'u'), "
      // A signature's rows count by their greatest sequence and stay together.
      "('L1', 'sr3:mixed', 1, 'k1', 'u'), ('L1', 'sr3:mixed', 5, 'k2', 'u'), "
      "('L1', 'sr3:g', 4, 'k', 'u'), "
      // Same sequence: the older one goes.
      "('L1', 'sr3:h', 3, 'k', '2026-02'), ('L1', 'sr3:i', 3, 'k', '2026-01'), "
      "('L1', 'sr3:j', 1, 'k', 'u'), "
      // Another scheme's scores go whatever their age.
      "('L1', 'sr2:old', 99, 'k', 'u'), "
      "('L2', 'sr3:only', 0, 'k', 'u')";
  // Nine equal signatures: the lowest signature goes.
  for (int i = 1; i <= 9; ++i) insert += ", ('L3', 'sr3:" + std::to_string(i) + "', 0, 'k', 'u')";
  exec(insert);
  // Scores an earlier build stored: its library holds no record of the repairs.
  exec("DELETE FROM schema_repairs");
  // This second run is the one that prunes. It meets the rows inserted above with the record of
  // repairs emptied, as in a library that has not been through them.
  ensure();
  // SR3:D comes first because the order is by bytes and capitals precede small letters, not
  // because of its rank.
  EXPECT_EQ(texts("SELECT DISTINCT request_signature FROM resolver_panel_score_snapshots WHERE listing_id = 'L1' "
                  "ORDER BY request_signature"),
            (std::vector<std::string>{"SR3:D", "sr3:a", "sr3:b", "sr3:c", "sr3:e", "sr3:g", "sr3:h", "sr3:mixed"}));
  // The row with sequence 1 survives with its sibling of 5. Judged alone it would rank with sr3:j
  // and be dropped, leaving the request with half its candidates.
  EXPECT_EQ(text("SELECT count(*) FROM resolver_panel_score_snapshots WHERE request_signature = 'sr3:mixed'"), "2");
  // The limit counts within a listing, and a sequence of 0 is no reason to drop a score.
  EXPECT_EQ(text("SELECT count(*) FROM resolver_panel_score_snapshots WHERE listing_id = 'L2'"), "1");
  // With sequence and date equal, the signature breaks the tie. group_concat over no rows gives
  // NULL, which text() reports as "<null>", so this says that sr3:1 is gone.
  EXPECT_EQ(text("SELECT group_concat(request_signature) FROM resolver_panel_score_snapshots WHERE listing_id = 'L3' "
                 "AND request_signature = 'sr3:1'"),
            "<null>");
  EXPECT_EQ(text("SELECT count(*) FROM resolver_panel_score_snapshots WHERE listing_id = 'L3'"), "8");
}

TEST_F(SourceTables, OlderScoreTableGainsItsColumnsAndIndexes) {
  apply_baseline();
  // Stored before the upgrade, so the row has to live through it. The sr3 signature matters:
  // pruning would delete a row of another scheme, and the last query would have nothing to read.
  exec(
      "INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, candidate_key, updated_at) "
      "VALUES ('L1', 'sr3:a', 'k', 'u')");
  ensure();
  EXPECT_EQ(columns("resolver_panel_score_snapshots"),
            (std::vector<std::string>{"listing_id", "request_signature", "candidate_key", "persist_keys_json",
                                      "confidence_json", "updated_at", "request_sequence", "score_authority_active",
                                      "source_id", "candidate_content_hash"}));
  // Reads as sequence 0, active 1 and two empty strings between the brackets. A NULL in one of the
  // new columns would turn the whole text into NULL, so the old row has real defaults in all four.
  EXPECT_EQ(text("SELECT request_sequence || score_authority_active || '[' || source_id || candidate_content_hash || "
                 "']' FROM resolver_panel_score_snapshots"),
            "01[]");
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
