// The listing full-text index: its shape check, triggers and refill.

#include <fmt/format.h>

#include <array>
#include <string>

#include "db/schema/listing_search_sql.hpp"
#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {
namespace {

// The listing search weights these by position, so their order is part of the shape.
constexpr std::array<std::string_view, 6> kSearchColumns{"id",       "title",   "description",
                                                         "category", "details", "item_specifics"};

constexpr std::string_view kCreateSearchTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS listings_fts USING fts5("
    "id, title, description, category, details, item_specifics, tokenize='unicode61')";

constexpr std::string_view kSearchInsertHead =
    "INSERT INTO listings_fts(rowid, id, title, description, category, details, item_specifics)";

// The search document of the row named by alias, as a list of six values after its rowid.
std::string search_values_sql(std::string_view alias) {
  return fmt::format("{0}.rowid, {0}.id, {0}.title, {0}.description,\n  {1},\n  {2},\n  {3}", alias,
                     listing_search_category_sql(alias), listing_search_details_sql(alias),
                     listing_search_item_specifics_sql(alias));
}

Result<bool> listing_search_index_needs_rebuild(SchemaPass& pass) {
  auto columns = TRY(pass.table_column_names("listings_fts"));
  if (columns.size() != kSearchColumns.size()) return true;
  for (std::string_view name : kSearchColumns) {
    if (!columns.contains(std::string(name))) return true;
  }
  return false;
}

Result<void> fill_listing_search_index(SchemaPass& pass) {
  return pass.write(fmt::format("{}\nSELECT {}\nFROM listings AS l", kSearchInsertHead, search_values_sql("l")));
}

}  // namespace

Result<void> ensure_listing_search_index(SchemaPass& pass) {
  bool existed = TRY(pass.table_exists("listings_fts"));
  bool rebuild = existed ? TRY(listing_search_index_needs_rebuild(pass)) : false;
  if (rebuild) TRY_VOID(pass.drop_table("listings_fts"));
  TRY_VOID(pass.create(kCreateSearchTable));

  // Triggers carry this build's search document: one whose text differs is
  // replaced, in the same transaction as everything else the pass writes, so
  // no listing written meanwhile by another process goes unindexed.
  std::string insert_new = fmt::format("{}\n  VALUES ({})", kSearchInsertHead, search_values_sql("new"));
  TRY_VOID(pass.ensure_trigger(
      fmt::format("CREATE TRIGGER IF NOT EXISTS listings_ai AFTER INSERT ON listings BEGIN\n  {};\nEND", insert_new)));
  TRY_VOID(pass.ensure_trigger(
      "CREATE TRIGGER IF NOT EXISTS listings_ad AFTER DELETE ON listings BEGIN\n"
      "  DELETE FROM listings_fts WHERE rowid = old.rowid;\nEND"));
  TRY_VOID(pass.ensure_trigger(
      fmt::format("CREATE TRIGGER IF NOT EXISTS listings_au AFTER UPDATE ON listings BEGIN\n"
                  "  DELETE FROM listings_fts WHERE rowid = old.rowid;\n  {};\nEND",
                  insert_new)));

  if (!existed || rebuild) TRY_VOID(fill_listing_search_index(pass));
  return {};
}

}  // namespace kerbonix::db::schema
