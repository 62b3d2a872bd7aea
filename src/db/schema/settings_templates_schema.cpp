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

// The columns from description_template_html on are repeated in kTemplateColumns with the same
// definitions; a change to one must be made in the other, or new and upgraded tables differ.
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

// The array size must match the entries: with fewer than 9, the rest would be blank columns and
// give a broken ALTER. The NOT NULL columns carry defaults because existing rows need a value when
// the column is added.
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
// '[]' is also the default of services_json, so rows that have just been given the column are
// caught too.
constexpr std::string_view kMendEmptyEbayServices =
    R"sql(UPDATE templates SET services_json = '["kerboai","ebay"]'
WHERE services_json = '[]' AND marketplace = 'ebay')sql";
// The default template of earlier builds listed Discogs, which the services
// pass alone would keep.
constexpr std::string_view kMendDefaultDiscogsServices =
    R"sql(UPDATE templates SET services_json = '["kerboai","ebay"]'
WHERE name = 'Default' AND marketplace = 'ebay'
  AND services_json IN ('["kerboai","discogs"]', '["discogs","kerboai"]'))sql";

// Each mend's row condition excludes the rows it has already mended, so the
// same condition tells whether any row still needs it.
constexpr std::string_view kNeedsEmptyMarketplaceMend =
    "SELECT EXISTS(SELECT 1 FROM templates WHERE marketplace IS NULL OR marketplace = '')";
constexpr std::string_view kNeedsEmptyEbayServicesMend =
    R"sql(SELECT EXISTS(SELECT 1 FROM templates WHERE services_json = '[]' AND marketplace = 'ebay'))sql";
constexpr std::string_view kNeedsDefaultDiscogsServicesMend =
    R"sql(SELECT EXISTS(SELECT 1 FROM templates WHERE name = 'Default' AND marketplace = 'ebay'
  AND services_json IN ('["kerboai","discogs"]', '["discogs","kerboai"]')))sql";

// Compares each template's stored services with their normalized form and writes only those that
// differ. This runs on every pass without a repair marker, so normalize_services_json must return
// its own output unchanged; otherwise each start would write again.
Result<void> normalize_template_services(SchemaPass& pass) {
  // The rows are all read before the first UPDATE, so the writes do not disturb a running query.
  const std::vector<Row> rows = TRY(pass.query("SELECT id, marketplace, services_json FROM templates"));
  for (const Row& row : rows) {
    std::string id = TRY(row.text("id"));
    std::string marketplace = TRY(row.text("marketplace"));
    std::string services = TRY(row.text("services_json"));
    std::string normal = normalize_services_json(services, required_template_services(marketplace));
    if (normal == services) continue;
    TRY_VOID(pass.write("UPDATE templates SET services_json = ?1 WHERE id = ?2", normal, id));
  }
  return {};
}

}  // namespace

Result<void> ensure_settings_table(SchemaPass& pass) { return pass.create(kCreateSettings); }

// The order matters in a probe as well: it stops at the missing table or column, before the mends'
// queries could name something that does not exist yet.
Result<void> ensure_templates_schema(SchemaPass& pass) {
  TRY_VOID(pass.create(kCreateTemplates));
  TRY_VOID(pass.add_missing_columns("templates", kTemplateColumns, /*skip_if_table_missing=*/false));
  // Comes before the service mends because they match on marketplace = 'ebay'. A row with
  // marketplace '' and services '[]' first becomes 'ebay' here and then gets '["kerboai","ebay"]'
  // from the next mend.
  TRY_VOID(pass.mend(kNeedsEmptyMarketplaceMend, kMendEmptyMarketplace));
  TRY_VOID(pass.mend(kNeedsEmptyEbayServicesMend, kMendEmptyEbayServices));
  TRY_VOID(pass.mend(kNeedsDefaultDiscogsServicesMend, kMendDefaultDiscogsServices));
  // Last, so that it works on the marketplaces and services the mends have settled.
  return normalize_template_services(pass);
}

}  // namespace kerbonix::db::schema
