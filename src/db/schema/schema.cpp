#include "db/schema/schema.hpp"

#include "db/schema/repair_markers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {

// Steps run in this order, all within one pass: on a current database they
// only read, and an upgrade is written whole or not at all (run_schema_pass).
// The listings columns come before the search index, whose triggers read them.
Result<void> ensure_schema(Pool& pool) {
  return run_schema_pass(pool, [](SchemaPass& pass) -> Result<void> {
    // First: the steps below ask it which of their repairs are done.
    TRY_VOID(ensure_schema_repairs_table(pass));
    TRY_VOID(ensure_settings_table(pass));
    TRY_VOID(ensure_templates_schema(pass));
    TRY_VOID(ensure_listing_schema(pass));
    TRY_VOID(ensure_photos_schema(pass));
    TRY_VOID(ensure_photo_folders_table(pass));
    TRY_VOID(ensure_jobs_table(pass));
    TRY_VOID(ensure_listing_search_index(pass));
    TRY_VOID(ensure_decision_schema(pass));
    TRY_VOID(ensure_field_resolution_tables(pass));
    TRY_VOID(ensure_source_tables(pass));
    TRY_VOID(ensure_ebay_category_tables(pass));
    return ensure_mark_entries_reported_table(pass);
  });
}

}  // namespace kerbonix::db::schema
