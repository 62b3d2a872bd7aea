// The local copy of eBay's category data: trees, per-site metadata, conditions.

#include <array>

#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {
namespace {

// A category id is unique only within its site: id 100 may be stored once under site 0 and once
// under site 3, but a second row for site 0 breaks the UNIQUE rule. parent_id may be NULL and has
// no foreign key.
constexpr std::string_view kCreateCategories = R"sql(CREATE TABLE IF NOT EXISTS ebay_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  site_id INTEGER NOT NULL,
  category_id TEXT NOT NULL,
  parent_id TEXT,
  name TEXT NOT NULL,
  leaf INTEGER NOT NULL DEFAULT 0,
  path TEXT NOT NULL,
  level INTEGER NOT NULL DEFAULT 0,
  UNIQUE(site_id, category_id)
))sql";

constexpr std::string_view kCreateCategoryMeta = R"sql(CREATE TABLE IF NOT EXISTS ebay_category_meta (
  site_id INTEGER PRIMARY KEY,
  updated_at TEXT NOT NULL,
  checked_at TEXT,
  marketplace_id TEXT,
  category_tree_id TEXT,
  category_tree_version TEXT,
  row_count INTEGER NOT NULL DEFAULT 0
))sql";

// Columns of kCreateCategoryMeta that an existing table may lack; keep the two definitions alike.
// SQLite adds a NOT NULL column only with a non-null default, so row_count needs its 0.
constexpr std::array<ColumnDef, 5> kCategoryMetaColumns{{
    {"checked_at", "TEXT"},
    {"marketplace_id", "TEXT"},
    {"category_tree_id", "TEXT"},
    {"category_tree_version", "TEXT"},
    {"row_count", "INTEGER NOT NULL DEFAULT 0"},
}};

// One payload per site and category, so storing a newer one has to replace the row or update it.
constexpr std::string_view kCreateCategoryConditions = R"sql(CREATE TABLE IF NOT EXISTS ebay_category_conditions (
  site_id INTEGER NOT NULL,
  category_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (site_id, category_id)
))sql";

}  // namespace

Result<void> ensure_ebay_category_tables(SchemaPass& pass) {
  TRY_VOID(pass.create(
      {kCreateCategories,
       "CREATE INDEX IF NOT EXISTS idx_ebay_categories_site_parent ON ebay_categories(site_id, parent_id)",
       "CREATE INDEX IF NOT EXISTS idx_ebay_categories_site_category ON ebay_categories(site_id, category_id)",
       "CREATE INDEX IF NOT EXISTS idx_ebay_categories_site_name ON ebay_categories(site_id, name COLLATE NOCASE)",
       "CREATE INDEX IF NOT EXISTS idx_ebay_categories_site_path ON ebay_categories(site_id, path COLLATE NOCASE)",
       kCreateCategoryMeta}));
  // CREATE TABLE IF NOT EXISTS leaves an existing table's columns untouched, so this step brings
  // such a table up to the same set.
  TRY_VOID(pass.add_missing_columns("ebay_category_meta", kCategoryMetaColumns, /*skip_if_table_missing=*/true));
  return pass.create(
      {kCreateCategoryConditions,
       "CREATE INDEX IF NOT EXISTS idx_ebay_category_conditions_updated ON ebay_category_conditions(updated_at)"});
}

}  // namespace kerbonix::db::schema
