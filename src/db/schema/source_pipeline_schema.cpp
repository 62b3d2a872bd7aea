// The source pipeline tables: stored results, selection authority, events,
// match overrides, response caches and the resolver panel's stored scores.

#include <fmt/format.h>

#include <array>

#include "db/schema/repair_markers.hpp"
#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"
#include "db/schema/source_authority_completion.hpp"

namespace kerbonix::db::schema {
namespace {

// Builds older than the baseline called source_id "source_kind" in these tables.
constexpr std::array<std::string_view, 3> kLegacySourceKindTables{
    "listing_source_events", "listing_source_match_overrides", "listing_source_results"};

// material_revision and projection_revision are not listed here; ensure_selection_authority adds
// them to new and older tables alike. The primary key also serves as the target of the authority
// table's foreign key.
constexpr std::string_view kCreateSourceResults = R"sql(CREATE TABLE IF NOT EXISTS listing_source_results (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  status TEXT NOT NULL,
  run_id TEXT,
  snapshot_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id)
))sql";

// There is no foreign key on listing_id here, so deleting a listing does not cascade to its events
// as it does to match overrides.
constexpr std::string_view kCreateSourceEvents = R"sql(CREATE TABLE IF NOT EXISTS listing_source_events (
  id TEXT PRIMARY KEY,
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  run_id TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL
))sql";

// action is part of the key, so one candidate can hold several different actions but each of them
// once. SQLite carries out the cascade only on connections that have foreign keys switched on.
constexpr std::string_view kCreateMatchOverrides = R"sql(CREATE TABLE IF NOT EXISTS listing_source_match_overrides (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  candidate_key TEXT NOT NULL,
  action TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id, candidate_key, action),
  FOREIGN KEY (listing_id) REFERENCES listings(id) ON DELETE CASCADE
))sql";

// At most one authority row per results row, removed with it by the cascade. A foreign key over
// two columns needs a primary key or unique index over the same pair in listing_source_results.
constexpr std::string_view kCreateSelectionAuthority =
    R"sql(CREATE TABLE IF NOT EXISTS listing_source_selection_authority (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  authority_json TEXT NOT NULL,
  authority_revision INTEGER NOT NULL DEFAULT 1,
  based_on_material_revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id),
  FOREIGN KEY (listing_id, source_id) REFERENCES listing_source_results(listing_id, source_id) ON DELETE CASCADE
))sql";

constexpr std::array<ColumnDef, 2> kSourceResultColumns{{
    {"material_revision", "INTEGER NOT NULL DEFAULT 1"},
    {"projection_revision", "INTEGER NOT NULL DEFAULT 1"},
}};

// Not in an array with the next column, because adding that one must be followed by a fill and
// adding this one must not.
constexpr ColumnDef kAuthorityRevision{"authority_revision", "INTEGER NOT NULL DEFAULT 1"};
// The default of 1 only holds the place in older rows until kFillBasedOnMaterialRevision runs
// right after the ALTER.
constexpr ColumnDef kBasedOnMaterialRevision{"based_on_material_revision", "INTEGER NOT NULL DEFAULT 1"};

// Run only in the start that adds the column: older authority rows were
// composed against whatever material their results row holds now.
constexpr std::string_view kFillBasedOnMaterialRevision = R"sql(UPDATE listing_source_selection_authority
SET based_on_material_revision = coalesce(
  (SELECT r.material_revision FROM listing_source_results AS r
   WHERE r.listing_id = listing_source_selection_authority.listing_id
     AND r.source_id = listing_source_selection_authority.source_id),
  1))sql";

// Every results row with a readable snapshot has an authority row; the
// selections come from the snapshot, where earlier builds kept them.
constexpr std::string_view kBackfillSelectionAuthority = R"sql(INSERT INTO listing_source_selection_authority
  (listing_id, source_id, authority_json, authority_revision, based_on_material_revision, created_at, updated_at)
SELECT r.listing_id, r.source_id,
  json_object(
    'selection', r.snapshot_json -> '$.selection',
    'selections', CASE WHEN json_type(r.snapshot_json, '$.selections') = 'array'
                       THEN r.snapshot_json -> '$.selections' ELSE json_array() END,
    'selected_evidence', json_array()),
  1, r.material_revision, r.created_at, r.updated_at
FROM listing_source_results AS r
WHERE json_valid(r.snapshot_json)
ON CONFLICT (listing_id, source_id) DO NOTHING)sql";

// Whether the back-fill above has a results row to give an authority row.
constexpr std::string_view kNeedsSelectionAuthorityBackfill = R"sql(SELECT EXISTS(SELECT 1
FROM listing_source_results AS r
WHERE NOT EXISTS (SELECT 1 FROM listing_source_selection_authority AS a
                  WHERE a.listing_id = r.listing_id AND a.source_id = r.source_id)
  AND json_valid(r.snapshot_json)))sql";

constexpr std::string_view kCreateDiscogsCache = R"sql(CREATE TABLE IF NOT EXISTS discogs_cache (
  key TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
))sql";

// source is part of the key, so two sources can use the same cache_key without overwriting each
// other.
constexpr std::string_view kCreateSourceApiCache = R"sql(CREATE TABLE IF NOT EXISTS source_api_cache (
  source TEXT NOT NULL,
  cache_key TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source, cache_key)
))sql";

// candidate_content_hash is left to the column pass below, which adds it to
// this table and to older ones alike.
constexpr std::string_view kCreateScoreSnapshots = R"sql(CREATE TABLE IF NOT EXISTS resolver_panel_score_snapshots (
  listing_id TEXT NOT NULL,
  request_signature TEXT NOT NULL,
  request_sequence INTEGER NOT NULL DEFAULT 0,
  candidate_key TEXT NOT NULL,
  source_id TEXT NOT NULL DEFAULT '',
  persist_keys_json TEXT NOT NULL DEFAULT '[]',
  confidence_json TEXT NOT NULL DEFAULT 'null',
  score_authority_active INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, request_signature, candidate_key)
))sql";

// The first three are in the CREATE text too and are added here only to older tables, so both
// definitions must stay the same.
constexpr std::array<ColumnDef, 4> kScoreSnapshotColumns{{
    {"request_sequence", "INTEGER NOT NULL DEFAULT 0"},
    {"score_authority_active", "INTEGER NOT NULL DEFAULT 1"},
    {"source_id", "TEXT NOT NULL DEFAULT ''"},
    {"candidate_content_hash", "TEXT NOT NULL DEFAULT ''"},
}};

// Holds one row per listing and signature, where the snapshots table has one for each candidate as
// well.
constexpr std::string_view kCreateScoreCohorts = R"sql(CREATE TABLE IF NOT EXISTS resolver_panel_score_cohorts (
  listing_id TEXT NOT NULL,
  request_signature TEXT NOT NULL,
  request_sequence INTEGER NOT NULL DEFAULT 0,
  request_key_hash TEXT NOT NULL DEFAULT '',
  context_revision TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, request_signature)
))sql";

// Scores of older signature schemes can't be compared with current ones.
constexpr std::string_view kDeleteOldSchemeScores =
    "DELETE FROM resolver_panel_score_snapshots WHERE request_signature NOT LIKE 'sr3:%'";

// Per listing, only the scores of its 8 most recent scoring requests are kept;
// all rows of one signature stay or go together.
constexpr std::string_view kPruneScoreSignatures = R"sql(DELETE FROM resolver_panel_score_snapshots
WHERE (listing_id, request_signature) NOT IN (
  SELECT listing_id, request_signature FROM (
    SELECT listing_id, request_signature,
      row_number() OVER (
        PARTITION BY listing_id
        ORDER BY max(request_sequence) DESC, max(updated_at) DESC, request_signature DESC
      ) AS signature_rank
    FROM resolver_panel_score_snapshots
    GROUP BY listing_id, request_signature
  )
  WHERE signature_rank <= 8
))sql";

// Uses the same condition as the delete: a row signed 'sr2:x' makes the answer 1, while a table
// with only 'sr3:' signatures gives 0.
constexpr std::string_view kNeedsOldSchemeScoresDeleted =
    "SELECT EXISTS(SELECT 1 FROM resolver_panel_score_snapshots WHERE request_signature NOT LIKE 'sr3:%')";

// The ranking runs after GROUP BY, so it numbers signatures and not rows: a listing with 3
// signatures of 50 rows each has ranks 1 to 3. row_number gives ties different ranks, so 8
// signatures answer 0 and a ninth answers 1, whatever their order.
constexpr std::string_view kNeedsScoreSignaturesPruned = R"sql(SELECT EXISTS(SELECT 1 FROM (
  SELECT row_number() OVER (
    PARTITION BY listing_id
    ORDER BY max(request_sequence) DESC, max(updated_at) DESC, request_signature DESC
  ) AS signature_rank
  FROM resolver_panel_score_snapshots
  GROUP BY listing_id, request_signature
)
WHERE signature_rank > 8))sql";

// Table names go into the text unquoted, which works because they come from the fixed list above.
Result<void> rename_legacy_source_kind_columns(SchemaPass& pass) {
  for (std::string_view table : kLegacySourceKindTables) {
    auto columns = TRY(pass.table_column_names(table));
    // Skips a table that does not exist yet, one already renamed, and one with neither column. The
    // rename would fail if source_id were already there.
    if (columns.empty() || columns.contains("source_id") || !columns.contains("source_kind")) continue;
    // SQLite keeps the rows and also changes the name in indexes that use the column.
    TRY_VOID(pass.write(fmt::format("ALTER TABLE {} RENAME COLUMN source_kind TO source_id", table)));
  }
  return {};
}

Result<void> ensure_result_event_override_tables(SchemaPass& pass) {
  // Each table stands before its indexes, as CREATE INDEX fails on a missing table. create goes by
  // name alone, so an index whose columns change needs a new name to reach existing databases.
  return pass.create(
      {kCreateSourceResults,
       "CREATE INDEX IF NOT EXISTS idx_source_results_listing ON listing_source_results(listing_id)",
       "CREATE UNIQUE INDEX IF NOT EXISTS ux_source_results_listing_source ON listing_source_results(listing_id, "
       "source_id)",
       kCreateSourceEvents,
       "CREATE INDEX IF NOT EXISTS idx_source_events_listing_created ON listing_source_events(listing_id, created_at "
       "DESC)",
       kCreateMatchOverrides,
       "CREATE INDEX IF NOT EXISTS idx_listing_source_match_overrides_listing_source ON "
       "listing_source_match_overrides(listing_id, source_id)",
       "CREATE INDEX IF NOT EXISTS idx_listing_source_match_overrides_source_action ON "
       "listing_source_match_overrides(source_id, action)"});
}

// Needs listing_source_results, and so runs after ensure_result_event_override_tables. It first
// brings the columns of both tables up to date, then fills in missing authority rows, then
// completes the documents.
Result<void> ensure_selection_authority(SchemaPass& pass) {
  TRY_VOID(pass.create(kCreateSelectionAuthority));
  auto result_columns = TRY(pass.table_column_names("listing_source_results"));
  if (result_columns.empty()) return {};
  // Must come before the fill and the back-fill below, which both read material_revision from the
  // results rows.
  TRY_VOID(pass.add_missing_columns("listing_source_results", kSourceResultColumns, result_columns));

  // Read after the create above, so a table made in this pass already shows both columns and skips
  // the two branches.
  auto authority_columns = TRY(pass.table_column_names("listing_source_selection_authority"));
  if (!authority_columns.contains(std::string(kAuthorityRevision.name))) {
    TRY_VOID(pass.write(add_column_sql("listing_source_selection_authority", kAuthorityRevision)));
  }
  if (!authority_columns.contains(std::string(kBasedOnMaterialRevision.name))) {
    TRY_VOID(pass.write(add_column_sql("listing_source_selection_authority", kBasedOnMaterialRevision)));
    // Tied to adding the column, because a later run would overwrite revisions stored since. An
    // authority row whose results row has material_revision 4 gets 4; one without a results row
    // gets 1 from the coalesce. Both writes share the pass's transaction, so the column is not
    // committed without its values.
    TRY_VOID(pass.write(kFillBasedOnMaterialRevision));
  }
  // Comes before the completion: back-filled documents have an empty selected_evidence list and
  // may lack origins, which the completion then supplies. The other way round, the completion
  // would already be marked finished and would not look at them.
  TRY_VOID(pass.mend_once(kSelectionAuthorityBackfillRepair, kNeedsSelectionAuthorityBackfill,
                          kBackfillSelectionAuthority));
  return complete_stored_selection_authorities(pass);
}

Result<void> ensure_score_tables(SchemaPass& pass) {
  TRY_VOID(pass.create(kCreateScoreSnapshots));
  // Comes before the indexes below, which use source_id and request_sequence; an older table may
  // lack both, and creating the index would fail.
  TRY_VOID(pass.add_missing_columns("resolver_panel_score_snapshots", kScoreSnapshotColumns,
                                    /*skip_if_table_missing=*/false));
  TRY_VOID(pass.create({kCreateScoreCohorts,
                        "CREATE INDEX IF NOT EXISTS idx_resolver_panel_score_cohorts_current ON "
                        "resolver_panel_score_cohorts(listing_id, request_sequence DESC, updated_at DESC)",
                        "CREATE INDEX IF NOT EXISTS idx_resolver_panel_score_snapshots_lookup ON "
                        "resolver_panel_score_snapshots(listing_id, request_signature, updated_at DESC)",
                        "CREATE INDEX IF NOT EXISTS idx_resolver_panel_score_snapshots_source ON "
                        "resolver_panel_score_snapshots(listing_id, source_id, updated_at DESC)",
                        "CREATE INDEX IF NOT EXISTS idx_resolver_panel_score_snapshots_latest ON "
                        "resolver_panel_score_snapshots(listing_id, request_sequence DESC, updated_at DESC)"}));
  // Runs before the pruning so that old signatures do not take up places among the 8 kept. With 8
  // current and 6 old ones, this leaves the 8 current; pruning first could drop some of them in
  // favour of old ones.
  TRY_VOID(pass.mend_once(kOldSchemeScoresRepair, kNeedsOldSchemeScoresDeleted, kDeleteOldSchemeScores));
  // As a one-off repair this trims what has piled up so far; signatures added after it is marked
  // are not trimmed here.
  return pass.mend_once(kScoreSignaturesPruneRepair, kNeedsScoreSignaturesPruned, kPruneScoreSignatures);
}

}  // namespace

Result<void> ensure_source_tables(SchemaPass& pass) {
  // The rename comes first so that the tables and indexes below find source_id.
  TRY_VOID(rename_legacy_source_kind_columns(pass));
  TRY_VOID(ensure_result_event_override_tables(pass));
  // Follows the results table, which its foreign key refers to and whose columns it extends.
  TRY_VOID(ensure_selection_authority(pass));
  // The cache tables and the score tables after them use nothing from the steps above, so their
  // place in the order is free.
  TRY_VOID(pass.create(
      {kCreateDiscogsCache, "CREATE INDEX IF NOT EXISTS idx_discogs_cache_updated ON discogs_cache(updated_at)"}));
  TRY_VOID(pass.create({kCreateSourceApiCache,
                        "CREATE INDEX IF NOT EXISTS idx_source_api_cache_updated ON source_api_cache(source, updated_at)"}));
  return ensure_score_tables(pass);
}

}  // namespace kerbonix::db::schema
