/*
 * Brings a SQLite database up to the embedded schema scripts, keeping a ledger table with one row
 * and one SHA-384 checksum per applied version. check_migration_ledger reads the ledger and
 * refuses one that the scripts cannot continue from, repair_migration_ledger corrects rows of
 * earlier builds, and run_migrations applies what is missing, one transaction per script. The
 * repair has to come before the run, because the run tolerates no retired rows and compares
 * checksums strictly. The check can come before the repair, since it passes over the retired rows.
 */
#include "db/migrations.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"

namespace kerbonix::db {
namespace {

// Scripts of migrations 2 to 9. A released script is never edited: its bytes
// are what the ledger checksum covers. A change is always a new migration.

constexpr std::string_view kRemoveValueLevelLearning = R"sql(DROP TABLE IF EXISTS correction_signals;
DROP TABLE IF EXISTS learning_rules;
DROP TABLE IF EXISTS listing_resolution_snapshots;
)sql";

// Gives each stored source result with a valid JSON snapshot its own authority row at revision 1.
// A snapshot {"selection":{"a":1}} becomes
// {"selection":{"a":1},"selections":[],"selected_evidence":[]}, because a "selections" that is
// missing or not an array is replaced by an empty one. The json() calls keep the copied parts as
// nested JSON instead of quoted strings. The json_valid filter is needed because the -> operator
// raises an error on malformed JSON, which would fail the whole migration.
constexpr std::string_view kSeparateSourceSelectionAuthority = R"sql(CREATE TABLE IF NOT EXISTS listing_source_selection_authority (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  authority_json TEXT NOT NULL,
  authority_revision INTEGER NOT NULL DEFAULT 1,
  based_on_material_revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id),
  FOREIGN KEY (listing_id, source_id)
    REFERENCES listing_source_results(listing_id, source_id) ON DELETE CASCADE
);
INSERT OR IGNORE INTO listing_source_selection_authority
  (listing_id, source_id, authority_json, authority_revision, based_on_material_revision, created_at, updated_at)
SELECT
  listing_id,
  source_id,
  json_object(
    'selection', json(snapshot_json -> '$.selection'),
    'selections', CASE WHEN json_type(snapshot_json, '$.selections') = 'array'
                       THEN json(snapshot_json -> '$.selections')
                       ELSE json_array() END,
    'selected_evidence', json_array()),
  1,
  1,
  created_at,
  updated_at
FROM listing_source_results
WHERE json_valid(snapshot_json);
)sql";

// SQLite accepts a NOT NULL column in ALTER TABLE when it has a non-null default, so existing rows
// read as 1. ADD COLUMN has no IF NOT EXISTS form: a second run fails on the duplicate column,
// which is why repair_migration_ledger records version 4 when it finds the column without its
// ledger row.
constexpr std::string_view kRetainClearedScoreCalculations =
    R"sql(ALTER TABLE resolver_panel_score_snapshots ADD COLUMN score_authority_active INTEGER NOT NULL DEFAULT 1;
)sql";

// Existing source results start at revision 1 through the default; no row is rewritten by a
// separate UPDATE.
constexpr std::string_view kAddSourceProjectionRevision =
    R"sql(ALTER TABLE listing_source_results ADD COLUMN projection_revision INTEGER NOT NULL DEFAULT 1;
)sql";

// Removes the setting both as a global row and as a per-listing row. The negative start makes
// substr read from the end of the key, and the leading colon makes the name match as a whole
// segment: 'listing_automation:7:auto_apply_description_template' goes, while a key ending in
// ':no_auto_apply_description_template' stays.
constexpr std::string_view kRemoveAutoApplyDescriptionTemplateSetting = R"sql(DELETE FROM settings
WHERE key = 'auto_apply_description_template'
   OR (key GLOB 'listing_automation:*'
       AND substr(key, -length(':auto_apply_description_template')) = ':auto_apply_description_template');
)sql";

// Throughout: a global row of a setting has exactly its key (scope prefix '');
// a per-listing row has the key 'listing_automation:' || listing id || ':' ||
// setting key, and its scope prefix is that key without the setting key.
// Rows under 'listing_automation:last_used:' are never carried over.
constexpr std::string_view kRetireLegacyGlobalSettings = R"sql(WITH names(name) AS (VALUES ('confidence_control_profile')),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         lower(trim(s.value)) AS profile, s.updated_at AS updated_at
  FROM settings AS s JOIN names AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || 'auto_apply_confidence_threshold',
       CASE profile WHEN 'simple' THEN '70' WHEN 'expert' THEN '92' ELSE '80' END,
       updated_at
FROM scoped;

WITH names(name) AS (VALUES ('confidence_control_profile')),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         s.updated_at AS updated_at
  FROM settings AS s JOIN names AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || 'resolver_min_sources', '2', updated_at
FROM scoped;

WITH names(name) AS (VALUES ('confidence_control_profile')),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         lower(trim(s.value)) AS profile, s.updated_at AS updated_at
  FROM settings AS s JOIN names AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || 'resolver_require_identifier',
       CASE profile WHEN 'expert' THEN 'true' ELSE 'false' END,
       updated_at
FROM scoped;

INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT 'confirm_delete_actions', CASE WHEN any_off THEN 'false' ELSE 'true' END, latest
FROM (
  SELECT COUNT(*) AS present,
         MAX(lower(trim(value)) IN ('0', 'false', 'no', 'off')) AS any_off,
         MAX(updated_at) AS latest
  FROM settings
  WHERE key IN ('confirm_listing_delete', 'confirm_photo_library_delete')
)
WHERE present > 0;

WITH renames(name, new_name) AS (VALUES
  ('source_find_on_hover_default', 'source_search_on_hover_default'),
  ('kerboai_find_on_hover', 'kerboai_search_on_hover'),
  ('discogs_find_on_hover', 'discogs_search_on_hover'),
  ('bestbuy_find_on_hover', 'bestbuy_search_on_hover'),
  ('ebay_find_on_hover', 'ebay_search_on_hover'),
  ('wikipedia_find_on_hover', 'wikipedia_search_on_hover'),
  ('wikidata_find_on_hover', 'wikidata_search_on_hover')),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         n.new_name AS new_name, s.value AS value, s.updated_at AS updated_at
  FROM settings AS s JOIN renames AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || new_name, value, updated_at
FROM scoped;

WITH collapsed(new_name, name, rank) AS (VALUES
  ('source_panel_auto_use_threshold', 'kerboai_auto_use_threshold', 1),
  ('source_panel_auto_use_threshold', 'ebay_auto_use_threshold', 2),
  ('source_panel_auto_use_threshold', 'discogs_auto_use_threshold', 3),
  ('source_panel_auto_use_threshold', 'bestbuy_auto_use_threshold', 4),
  ('source_panel_auto_use_threshold', 'wikipedia_auto_use_threshold', 5),
  ('source_panel_auto_use_threshold', 'wikidata_auto_use_threshold', 6),
  ('source_panel_auto_use_threshold_enabled', 'kerboai_auto_use_threshold_enabled', 1),
  ('source_panel_auto_use_threshold_enabled', 'ebay_auto_use_threshold_enabled', 2),
  ('source_panel_auto_use_threshold_enabled', 'discogs_auto_use_threshold_enabled', 3),
  ('source_panel_auto_use_threshold_enabled', 'bestbuy_auto_use_threshold_enabled', 4),
  ('source_panel_auto_use_threshold_enabled', 'wikipedia_auto_use_threshold_enabled', 5),
  ('source_panel_auto_use_threshold_enabled', 'wikidata_auto_use_threshold_enabled', 6),
  ('source_panel_match_filter_threshold', 'ebay_match_filter_threshold', 1),
  ('source_panel_match_filter_threshold', 'discogs_match_filter_threshold', 2),
  ('source_panel_match_filter_threshold', 'bestbuy_match_filter_threshold', 3),
  ('source_panel_match_filter_threshold', 'wikipedia_match_filter_threshold', 4),
  ('source_panel_match_filter_threshold', 'wikidata_match_filter_threshold', 5),
  ('source_panel_match_filter_threshold_enabled', 'ebay_match_filter_threshold_enabled', 1),
  ('source_panel_match_filter_threshold_enabled', 'discogs_match_filter_threshold_enabled', 2),
  ('source_panel_match_filter_threshold_enabled', 'bestbuy_match_filter_threshold_enabled', 3),
  ('source_panel_match_filter_threshold_enabled', 'wikipedia_match_filter_threshold_enabled', 4),
  ('source_panel_match_filter_threshold_enabled', 'wikidata_match_filter_threshold_enabled', 5)),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         n.new_name AS new_name, n.rank AS rank, s.value AS value, s.updated_at AS updated_at
  FROM settings AS s JOIN collapsed AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
),
ranked AS (
  SELECT prefix, new_name, value, updated_at,
         ROW_NUMBER() OVER (PARTITION BY prefix, new_name ORDER BY rank ASC) AS pick
  FROM scoped
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || new_name, value, updated_at
FROM ranked
WHERE pick = 1;

WITH names(name, is_flag) AS (VALUES
  ('ebay_match_warning_threshold', 0),
  ('discogs_match_warning_threshold', 0),
  ('bestbuy_match_warning_threshold', 0),
  ('wikipedia_match_warning_threshold', 0),
  ('wikidata_match_warning_threshold', 0),
  ('ebay_match_warning_threshold_enabled', 1),
  ('discogs_match_warning_threshold_enabled', 1),
  ('bestbuy_match_warning_threshold_enabled', 1),
  ('wikipedia_match_warning_threshold_enabled', 1),
  ('wikidata_match_warning_threshold_enabled', 1)),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         n.name AS name, n.is_flag AS is_flag, s.value AS value, s.updated_at AS updated_at
  FROM settings AS s JOIN names AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
),
rated AS (
  SELECT c.prefix AS prefix, c.name AS name, c.value AS value, c.updated_at AS updated_at,
         CAST(c.value AS INTEGER) AS amount,
         CASE WHEN lower(trim(f.value)) IN ('1', 'true', 'yes', 'on') THEN 1
              WHEN lower(trim(f.value)) IN ('0', 'false', 'no', 'off') THEN 0
              WHEN CAST(c.value AS INTEGER) > 0 THEN 1
              ELSE 0 END AS enabled
  FROM scoped AS c
  LEFT JOIN scoped AS f ON f.is_flag = 1 AND f.prefix = c.prefix AND f.name = c.name || '_enabled'
  WHERE c.is_flag = 0
),
ranked AS (
  SELECT prefix, value, updated_at,
         ROW_NUMBER() OVER (PARTITION BY prefix ORDER BY enabled DESC, amount DESC, name ASC) AS pick
  FROM rated
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || 'source_panel_match_warning_threshold', value, updated_at
FROM ranked
WHERE pick = 1;

WITH names(name, is_flag) AS (VALUES
  ('ebay_match_warning_threshold', 0),
  ('discogs_match_warning_threshold', 0),
  ('bestbuy_match_warning_threshold', 0),
  ('wikipedia_match_warning_threshold', 0),
  ('wikidata_match_warning_threshold', 0),
  ('ebay_match_warning_threshold_enabled', 1),
  ('discogs_match_warning_threshold_enabled', 1),
  ('bestbuy_match_warning_threshold_enabled', 1),
  ('wikipedia_match_warning_threshold_enabled', 1),
  ('wikidata_match_warning_threshold_enabled', 1)),
scoped AS (
  SELECT CASE WHEN s.key = n.name THEN '' ELSE substr(s.key, 1, length(s.key) - length(n.name)) END AS prefix,
         n.name AS name, n.is_flag AS is_flag, s.value AS value, s.updated_at AS updated_at
  FROM settings AS s JOIN names AS n
    ON s.key = n.name
    OR (s.key GLOB 'listing_automation:*'
        AND NOT s.key GLOB 'listing_automation:last_used:*'
        AND length(s.key) >= length('listing_automation:') + 1 + length(n.name)
        AND substr(s.key, -1 - length(n.name)) = ':' || n.name)
),
rated AS (
  SELECT c.prefix AS prefix, c.updated_at AS updated_at,
         CASE WHEN lower(trim(f.value)) IN ('1', 'true', 'yes', 'on') THEN 1
              WHEN lower(trim(f.value)) IN ('0', 'false', 'no', 'off') THEN 0
              WHEN CAST(c.value AS INTEGER) > 0 THEN 1
              ELSE 0 END AS enabled
  FROM scoped AS c
  LEFT JOIN scoped AS f ON f.is_flag = 1 AND f.prefix = c.prefix AND f.name = c.name || '_enabled'
  WHERE c.is_flag = 0
)
INSERT OR IGNORE INTO settings (key, value, updated_at)
SELECT prefix || 'source_panel_match_warning_threshold_enabled',
       CASE WHEN MAX(enabled) = 1 THEN 'true' ELSE 'false' END,
       MAX(updated_at)
FROM rated
GROUP BY prefix;

WITH names(name) AS (VALUES
  ('confidence_control_profile'),
  ('confidence_explainability_mode'),
  ('confidence_recommendations_enabled'))
DELETE FROM settings
WHERE key GLOB 'listing_automation:last_used:*'
   OR key IN ('confidence_control_profile', 'confidence_explainability_mode',
              'confidence_recommendations_enabled', 'confirm_listing_delete', 'confirm_photo_library_delete')
   OR (key GLOB 'listing_automation:*'
       AND EXISTS (SELECT 1 FROM names AS n
                   WHERE length(key) >= length('listing_automation:') + 1 + length(n.name)
                     AND substr(key, -1 - length(n.name)) = ':' || n.name));

WITH names(name) AS (VALUES
  ('source_find_on_hover_default'), ('kerboai_find_on_hover'), ('discogs_find_on_hover'),
  ('bestbuy_find_on_hover'), ('ebay_find_on_hover'), ('wikipedia_find_on_hover'), ('wikidata_find_on_hover'),
  ('kerboai_auto_use_threshold'), ('ebay_auto_use_threshold'), ('discogs_auto_use_threshold'),
  ('bestbuy_auto_use_threshold'), ('wikipedia_auto_use_threshold'), ('wikidata_auto_use_threshold'),
  ('kerboai_auto_use_threshold_enabled'), ('ebay_auto_use_threshold_enabled'),
  ('discogs_auto_use_threshold_enabled'), ('bestbuy_auto_use_threshold_enabled'),
  ('wikipedia_auto_use_threshold_enabled'), ('wikidata_auto_use_threshold_enabled'),
  ('ebay_match_filter_threshold'), ('discogs_match_filter_threshold'), ('bestbuy_match_filter_threshold'),
  ('wikipedia_match_filter_threshold'), ('wikidata_match_filter_threshold'),
  ('ebay_match_filter_threshold_enabled'), ('discogs_match_filter_threshold_enabled'),
  ('bestbuy_match_filter_threshold_enabled'), ('wikipedia_match_filter_threshold_enabled'),
  ('wikidata_match_filter_threshold_enabled'),
  ('ebay_match_warning_threshold'), ('discogs_match_warning_threshold'), ('bestbuy_match_warning_threshold'),
  ('wikipedia_match_warning_threshold'), ('wikidata_match_warning_threshold'),
  ('ebay_match_warning_threshold_enabled'), ('discogs_match_warning_threshold_enabled'),
  ('bestbuy_match_warning_threshold_enabled'), ('wikipedia_match_warning_threshold_enabled'),
  ('wikidata_match_warning_threshold_enabled'))
DELETE FROM settings
WHERE key IN (SELECT name FROM names)
   OR (key GLOB 'listing_automation:*'
       AND EXISTS (SELECT 1 FROM names AS n
                   WHERE length(key) >= length('listing_automation:') + 1 + length(n.name)
                     AND substr(key, -1 - length(n.name)) = ':' || n.name));
)sql";

// Matches the five global keys exactly, so a per-listing key such as
// 'listing_automation:7:ebay_auto_lookup_mode' keeps its value. Being an UPDATE, it creates no row
// for a mode that was not stored.
constexpr std::string_view kNormalizeGlobalAutoLookupModes = R"sql(UPDATE settings
SET value = 'inherit', updated_at = CURRENT_TIMESTAMP
WHERE key IN ('discogs_auto_lookup_mode', 'bestbuy_auto_lookup_mode', 'wikipedia_auto_lookup_mode',
              'wikidata_auto_lookup_mode', 'ebay_auto_lookup_mode');
)sql";

// IF EXISTS lets the script succeed on a database that does not have these tables.
constexpr std::string_view kDropUnusedScoreExplanationTables =
    R"sql(DROP TABLE IF EXISTS resolver_panel_score_snapshot_explanations;
DROP TABLE IF EXISTS resolver_panel_score_explanation_payloads;
)sql";

// Statement order inside script 7 matters: its INSERTs copy values to the new keys before the last
// two DELETEs remove the old ones. The scope prefix is the key with the setting's name cut off:
// 'listing_automation:42:ebay_find_on_hover' gives 'listing_automation:42:' and is copied to
// 'listing_automation:42:ebay_search_on_hover'. Where several auto-use thresholds fold into one,
// the lowest rank present wins within a scope, so with values for discogs (3) and ebay (2) the
// ebay value is kept.
constexpr std::array<EmbeddedMigration, 8> kLaterMigrations{{
    {2, "remove value level learning", kRemoveValueLevelLearning},
    {3, "separate source selection authority", kSeparateSourceSelectionAuthority},
    {4, "retain cleared score calculations", kRetainClearedScoreCalculations},
    {5, "add source projection revision", kAddSourceProjectionRevision},
    {6, "remove auto apply description template setting", kRemoveAutoApplyDescriptionTemplateSetting},
    {7, "retire legacy global settings", kRetireLegacyGlobalSettings},
    {8, "normalize global auto lookup modes", kNormalizeGlobalAutoLookupModes},
    {9, "drop unused score explanation tables", kDropUnusedScoreExplanationTables},
}};

// The pointer leads into the caller's span and is good for as long as that storage lives. Null
// means that the version is not embedded, which the callers treat as an unknown ledger row or as a
// fatal error.
const EmbeddedMigration* find_migration(std::span<const EmbeddedMigration> migrations, std::int64_t version) {
  for (const auto& m : migrations) {
    if (m.version == version) return &m;
  }
  return nullptr;
}

// A table name cannot be bound as an SQL parameter, so it is quoted and formatted into the text,
// while ?1 and the like stay for binding. The pattern is parsed at run time, so a literal brace in
// it has to be doubled and a bad pattern is not caught by the compiler.
std::string ledger_sql(std::string_view pattern) {
  return fmt::format(fmt::runtime(pattern), fmt::arg("ledger", quote_identifier(kMigrationLedgerTable)));
}

// Runs one repair statement and drops its result, since the repair needs to know just whether it
// failed.
template <class... Args>
Result<void> exec_repair(Pool& pool, std::string_view sql, const Args&... args) {
  TRY(pool_execute(pool, sql, args...));
  return {};
}

// Wording for database errors that belong to no single script, such as a failed ledger query. A
// script that fails is reported by run_migrations with its version instead.
Error ledger_error(const DbError& e) { return to_error(e).reworded("while executing migrations: " + e.message); }

// Version and description together identify a row, because a number alone is not enough: version 2
// was once 'canonical publish statuses' and is now 'remove value level learning'. The description
// is a view, so it has to point at text that outlives the row, as the literals below do.
struct LedgerRow {
  std::int64_t version;
  std::string_view description;
};

// Rows of earlier builds that the start-up deletes before the migration run:
// 45 with the legacy diagnostics move, 44 and 2 in the ledger repair.
constexpr std::array<LedgerRow, 3> kRetiredLedgerRows{{
    {45, "add diagnostic logs"},
    {44, "add listing workflow trace"},
    {2, "canonical publish statuses"},
}};

// Both parts have to match, so a retired version 2 is passed over and the current version 2 is
// not. An empty list passes over nothing, which is how run_migrations calls it.
bool is_passed_over(std::span<const LedgerRow> retired, std::int64_t version, std::string_view description) {
  return std::ranges::any_of(
      retired, [&](const LedgerRow& r) { return r.version == version && r.description == description; });
}

// The migration run's stops that need nothing applied first: the lowest row
// left partly applied, then the lowest recorded version that is not embedded.
Result<void> refuse_unusable_ledger(Connection& db, std::span<const EmbeddedMigration> migrations,
                                    std::span<const LedgerRow> retired) {
  // Partly applied rows are looked at first, so a version 10 marked as failed gets the message
  // about partial application and not the one about an unknown version. The ORDER BY makes the
  // first row that is not passed over the lowest one.
  auto dirty =
      db.query(ledger_sql("SELECT version, description FROM {ledger} WHERE success = false ORDER BY version"));
  if (!dirty) return fail(ledger_error(dirty.error()));
  for (const Row& row : *dirty) {
    if (is_passed_over(retired, row.get_int("version"), row.get_text("description"))) continue;
    return fail(fmt::format("migration {} is partially applied; fix and remove row from `{}` table",
                            row.get_int("version"), kMigrationLedgerTable));
  }
  // Reads the whole ledger this time, whatever the success flag says, to find versions that have
  // no script here.
  auto recorded = db.query(ledger_sql("SELECT version, description FROM {ledger} ORDER BY version"));
  if (!recorded) return fail(ledger_error(recorded.error()));
  for (const Row& row : *recorded) {
    const std::int64_t version = row.get_int("version");
    // An embedded version passes on its number alone; its checksum is left to run_migrations. The
    // description counts just for the retired rows.
    if (find_migration(migrations, version) || is_passed_over(retired, version, row.get_text("description"))) continue;
    // The separate error kind lets a caller tell a database from a newer build from other
    // failures. With scripts 1 to 9 embedded, a recorded version 10 ends here.
    return fail(ErrorKind::newer_data,
                fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
  }
  return {};
}

}  // namespace

// The digest covers the exact bytes of the script, so even a changed space or line break gives
// another checksum and makes run_migrations refuse databases that already recorded the old one.
Blob migration_checksum(std::string_view sql) {
  // EVP_Digest reports the length after writing, so the buffer starts at the largest size OpenSSL
  // may need and is cut to the 48 bytes of SHA-384 below. Without the cut, the unused tail would
  // be stored and compared as part of the checksum.
  Blob digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. A failure is fatal instead of a Result, because no script
  // could be compared or recorded without its digest.
  if (EVP_Digest(sql.data(), sql.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1 || length != 48)
    fatal("SHA-384 digest unavailable");
  digest.resize(length);
  return digest;
}

// Versions 2 to 9 without the baseline, which embedded_migrations puts in front. The span views a
// constant with static storage, so it stays valid after the call.
std::span<const EmbeddedMigration> later_migrations() { return kLaterMigrations; }

// Reads without changing anything, so an unusable ledger can be refused before the repair or the
// run touches the database. It does not compare checksums: those of earlier builds may differ
// until repair_migration_ledger has corrected them.
Result<void> check_migration_ledger(Pool& pool, std::span<const EmbeddedMigration> migrations) {
  auto conn = pool.acquire();
  if (!conn) return fail(ledger_error(conn.error()));
  // Looks the table up in the schema first, because querying a ledger that does not exist would be
  // an SQL error and not an empty answer.
  auto ledger = (*conn)->query_one(
      "SELECT 1 AS present FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1", kMigrationLedgerTable);
  if (!ledger) return fail(ledger_error(ledger.error()));
  // The outer value is the Result, the inner one the optional row. No row means a database without
  // a ledger, such as a new one, and there is nothing to refuse.
  if (!*ledger) return {};
  // The retired rows are passed over here because the start-up deletes them before the migrations
  // run.
  return refuse_unusable_ledger(**conn, migrations, kRetiredLedgerRows);
}

// Brings ledger rows of earlier builds in line with the embedded scripts, so that run_migrations
// does not refuse them. No transaction spans the steps. Each is therefore written to be
// repeatable: after a failure halfway, the next call does the finished steps again without effect
// and goes on with the rest.
Result<void> repair_migration_ledger(Pool& pool, std::span<const EmbeddedMigration> migrations) {
  // These two drops stand before the ledger test, so they also apply to a database without a
  // ledger.
  TRY_VOID(exec_repair(pool, "DROP TABLE IF EXISTS listing_workflow_events"));
  TRY_VOID(exec_repair(pool, "DROP TABLE IF EXISTS listing_workflow_runs"));

  auto ledger = TRY(pool_query_one(
      pool, "SELECT 1 AS present FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1", kMigrationLedgerTable));
  // Without the table the statements below would fail, and run_migrations creates it anyway.
  if (!ledger) return {};

  // Takes the digest from the scripts passed in, so the repaired value is the very one that
  // run_migrations compares with. With a ledger present it is called for versions 1 and 3 whether
  // or not their rows need repair, so a list that lacks either one is fatal here.
  auto checksum_of = [&](std::int64_t version) -> Value {
    const EmbeddedMigration* m = find_migration(migrations, version);
    if (!m) fatal(fmt::format("embedded migration {} is missing", version));
    return Value{migration_checksum(m->sql)};
  };

  // Rows that already hold the digest are left alone, so a current ledger is
  // only read.
  TRY_VOID(exec_repair(pool,
                       ledger_sql("UPDATE {ledger} SET checksum = ?1 WHERE version = 1 AND description = 'baseline' "
                                  "AND checksum IS NOT ?1"),
                       checksum_of(1)));
  // The description has to match as well, so that a different migration recorded under number 3 is
  // not given this checksum. It repeats the text in kLaterMigrations and has to stay equal to it.
  // IS NOT also treats a NULL checksum as different, where <> would skip the row.
  TRY_VOID(exec_repair(pool,
                       ledger_sql("UPDATE {ledger} SET checksum = ?1 WHERE version = 3 AND description = 'separate "
                                  "source selection authority' AND checksum IS NOT ?1"),
                       checksum_of(3)));

  auto column = TRY(pool_query_one(pool,
                                   "SELECT 1 AS present FROM pragma_table_info('resolver_panel_score_snapshots') "
                                   "WHERE name = 'score_authority_active' LIMIT 1"));
  auto version4 = TRY(pool_query_one(pool, ledger_sql("SELECT 1 AS present FROM {ledger} WHERE version = 4 LIMIT 1")));
  // A column without a ledger row means that the change of migration 4 is already in the schema,
  // and running the script would fail on the duplicate column. With neither present nothing is
  // done here, and run_migrations applies version 4 in the normal way.
  if (column && !version4) {
    // Records version 4 as applied with the checksum of the embedded script, so run_migrations
    // finds a match and skips it. The execution time is 0 because nothing was run.
    TRY_VOID(exec_repair(pool,
                         ledger_sql("INSERT INTO {ledger} (version, description, installed_on, success, checksum, "
                                    "execution_time) VALUES (4, 'retain cleared score calculations', "
                                    "CURRENT_TIMESTAMP, 1, ?1, 0)"),
                         checksum_of(4)));
  }

  // Version 44 has no embedded script, so run_migrations would take the row for newer data and
  // stop.
  TRY_VOID(exec_repair(pool, ledger_sql("DELETE FROM {ledger} WHERE version = 44 AND description = 'add listing workflow trace'")));
  // This row shares its number with the current migration 2. Left in place, it would be compared
  // with that script's checksum and reported as modified; once it is gone, run_migrations sees
  // version 2 as missing and applies it. The description protects the row of the current version
  // 2.
  TRY_VOID(exec_repair(pool, ledger_sql("DELETE FROM {ledger} WHERE version = 2 AND description = 'canonical publish statuses'")));
  return {};
}

// Applies the scripts that the ledger does not hold yet, in version order, and stops at the first
// failure. Scripts committed before that stay applied, so a later call goes on from there.
Result<void> run_migrations(Pool& pool, std::span<const EmbeddedMigration> migrations) {
  auto conn = pool.acquire();
  if (!conn) return fail(ledger_error(conn.error()));
  // The whole run stays on this one connection, because BEGIN, the script and COMMIT have to reach
  // the same one. The reference is good while conn is alive.
  Connection& db = **conn;

  // The INSERT below leaves out installed_on and relies on its default. The primary key allows one
  // row per version. This statement comes before the ledger checks, which need the table to exist.
  if (auto r = db.exec(ledger_sql(R"sql(CREATE TABLE IF NOT EXISTS {ledger} (
  version BIGINT PRIMARY KEY,
  description TEXT NOT NULL,
  installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  success BOOLEAN NOT NULL,
  checksum BLOB NOT NULL,
  execution_time BIGINT NOT NULL
))sql"));
      !r)
    return fail(ledger_error(r.error()));

  // The empty list means that no retired row is tolerated at this point; repair_migration_ledger
  // has to have removed them.
  TRY_VOID(refuse_unusable_ledger(db, migrations, {}));

  auto applied = db.query(ledger_sql("SELECT version, checksum FROM {ledger} ORDER BY version"));
  if (!applied) return fail(ledger_error(applied.error()));
  std::map<std::int64_t, Blob> recorded;
  for (const Row& row : *applied) {
    std::int64_t version = row.get_int("version");
    // The raw value is read because its storage class is not certain. Anything but a BLOB is kept
    // as an empty checksum, which cannot equal a 48-byte digest, so the row is reported as
    // modified instead of being accepted.
    const Value& checksum = row.at(static_cast<std::size_t>(row.index_of("checksum")));
    const Blob* bytes = std::get_if<Blob>(&checksum);
    recorded.emplace(version, bytes ? *bytes : Blob{});
  }

  // Sorting pointers leaves the caller's span as it is. The order matters because later scripts
  // build on tables that earlier ones create.
  std::vector<const EmbeddedMigration*> ordered;
  for (const auto& m : migrations) ordered.push_back(&m);
  std::ranges::sort(ordered, {}, &EmbeddedMigration::version);

  for (const EmbeddedMigration* m : ordered) {
    Blob checksum = migration_checksum(m->sql);
    // With versions 1 to 6 recorded and unchanged, the loop skips these and runs 7, 8 and 9. A gap
    // is filled too: if 3 is recorded and 2 is not, 2 is still applied.
    if (auto it = recorded.find(m->version); it != recorded.end()) {
      // A different digest means that the database was built from other script text, so the run
      // stops instead of adding later changes on top.
      if (it->second != checksum) {
        return fail(fmt::format("migration {} was previously applied but has been modified", m->version));
      }
      continue;
    }

    // The script and its ledger row share one transaction. A failure in between leaves neither, so
    // there is no schema change without a record and no record without the change.
    if (auto r = db.exec("BEGIN"); !r) return fail(ledger_error(r.error()));
    // A steady clock does not jump when the system time is set, so the measured time cannot come
    // out negative.
    SteadyTime started = now_steady();
    if (auto r = db.exec(m->sql); !r) {
      // The migration's error is the answer; the pool rolls back again before
      // lending the connection out.
      (void)db.exec("ROLLBACK");
      // Names the version, unlike ledger_error, so the message says which script failed: "while
      // executing migration 3: " and then the database's own text.
      return fail(to_error(r.error()).reworded(
          fmt::format("while executing migration {}: {}", m->version, r.error().message)));
    }
    // The running time is not known before the commit, so -1 stands in until the UPDATE below. The
    // checksum stored here is what the next start compares with.
    if (auto r = db.execute(ledger_sql("INSERT INTO {ledger} (version, description, success, checksum, execution_time) "
                                       "VALUES (?1, ?2, TRUE, ?3, -1)"),
                            m->version, m->description, Value{checksum});
        !r) {
      (void)db.exec("ROLLBACK");  // as above
      return fail(ledger_error(r.error()));
    }
    if (auto r = db.exec("COMMIT"); !r) {
      // A failed COMMIT can leave the transaction open, for example when the database is busy, or
      // SQLite may already have rolled it back. ROLLBACK makes sense just in the first case.
      if (db.in_transaction()) (void)db.exec("ROLLBACK");  // as above
      return fail(ledger_error(r.error()));
    }
    // Taken after the COMMIT, so the time in nanoseconds covers the script, the ledger row and the
    // commit itself.
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now_steady() - started).count();
    // Runs outside the migration's transaction. If it fails, the migration stays applied with a
    // time of -1 and this run ends with an error; the next run finds the matching checksum and
    // goes on with the following version.
    if (auto r = db.execute(ledger_sql("UPDATE {ledger} SET execution_time = ?1 WHERE version = ?2"),
                            static_cast<std::int64_t>(elapsed), m->version);
        !r)
      return fail(ledger_error(r.error()));
  }
  return {};
}

}  // namespace kerbonix::db
