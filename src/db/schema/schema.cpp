#include "db/schema/schema.hpp"

#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {

// Steps run in this order, each statement on its own: a failure leaves what
// already ran in place, and the next start simply runs the whole pass again.
// The listings columns come before the search index, whose triggers read them.
Result<void> ensure_schema(Pool& pool) {
  TRY_VOID(ensure_settings_table(pool));
  TRY_VOID(ensure_templates_schema(pool));
  TRY_VOID(ensure_listing_schema(pool));
  TRY_VOID(ensure_photos_schema(pool));
  TRY_VOID(ensure_photo_folders_table(pool));
  TRY_VOID(ensure_jobs_table(pool));
  TRY_VOID(ensure_listing_search_index(pool));
  TRY_VOID(ensure_decision_schema(pool));
  TRY_VOID(ensure_field_resolution_tables(pool));
  TRY_VOID(ensure_source_tables(pool));
  return ensure_ebay_category_tables(pool);
}

}  // namespace kerbonix::db::schema
