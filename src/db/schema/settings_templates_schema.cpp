// The settings table, and the templates table with its stored-value mends.

#include <array>

#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"
#include "db/schema/template_services.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::schema {
namespace {

constexpr std::string_view kCreateSettings = R"sql(CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
))sql";

constexpr std::string_view kCreateTemplates = R"sql(CREATE TABLE IF NOT EXISTS templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  fields_json TEXT NOT NULL,
  default_settings_json TEXT NOT NULL,
  ai_prompt TEXT NOT NULL,
  ai_schema_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  description_template_html TEXT NOT NULL DEFAULT '',
  services_json TEXT NOT NULL DEFAULT '[]',
  field_sources_json TEXT NOT NULL DEFAULT '{}',
  tags_json TEXT NOT NULL DEFAULT '[]',
  collection TEXT NOT NULL DEFAULT '',
  is_archived INTEGER NOT NULL DEFAULT 0,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  last_used_at TEXT,
  marketplace TEXT NOT NULL DEFAULT 'ebay'
))sql";

constexpr std::array<ColumnDef, 9> kTemplateColumns{{
    {"description_template_html", "TEXT NOT NULL DEFAULT ''"},
    {"services_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"field_sources_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"tags_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"collection", "TEXT NOT NULL DEFAULT ''"},
    {"is_archived", "INTEGER NOT NULL DEFAULT 0"},
    {"is_favorite", "INTEGER NOT NULL DEFAULT 0"},
    {"last_used_at", "TEXT"},
    {"marketplace", "TEXT NOT NULL DEFAULT 'ebay'"},
}};

constexpr std::string_view kMendEmptyMarketplace =
    "UPDATE templates SET marketplace = 'ebay' WHERE marketplace IS NULL OR marketplace = ''";
constexpr std::string_view kMendEmptyEbayServices =
    R"sql(UPDATE templates SET services_json = '["kerboai","ebay"]'
WHERE services_json = '[]' AND marketplace = 'ebay')sql";
// The default template of earlier builds listed Discogs, which the services
// pass alone would keep.
constexpr std::string_view kMendDefaultDiscogsServices =
    R"sql(UPDATE templates SET services_json = '["kerboai","ebay"]'
WHERE name = 'Default' AND marketplace = 'ebay'
  AND services_json IN ('["kerboai","discogs"]', '["discogs","kerboai"]'))sql";

Result<void> normalize_template_services(Pool& pool) {
  const std::vector<Row> rows = TRY(pool_query(pool, "SELECT id, marketplace, services_json FROM templates"));
  for (const Row& row : rows) {
    std::string id = TRY(row.text(0));
    std::string marketplace = TRY(row.text(1));
    std::string services = TRY(row.text(2));
    std::string normal = normalize_services_json(services, required_template_services(marketplace));
    if (normal == services) continue;
    TRY(pool_execute(pool, "UPDATE templates SET services_json = ?1 WHERE id = ?2", normal, id));
  }
  return {};
}

}  // namespace

Result<void> ensure_settings_table(Pool& pool) { return execute_statement(pool, kCreateSettings); }

Result<void> ensure_templates_schema(Pool& pool) {
  TRY_VOID(execute_statement(pool, kCreateTemplates));
  TRY_VOID(add_missing_columns(pool, "templates", kTemplateColumns, /*skip_if_table_missing=*/false));
  TRY_VOID(execute_statements(pool, {kMendEmptyMarketplace, kMendEmptyEbayServices, kMendDefaultDiscogsServices}));
  return normalize_template_services(pool);
}

}  // namespace kerbonix::db::schema
