#pragma once
// The steps of the schema-ensure pass, one per group of tables, in the order
// ensure_schema runs them. Each step is safe to repeat: a run on a current
// database changes neither schema nor data.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::db::schema {

// settings_templates_schema.cpp
Result<void> ensure_settings_table(Pool& pool);
Result<void> ensure_templates_schema(Pool& pool);

// listings_schema.cpp
Result<void> ensure_listing_schema(Pool& pool);

// photos_jobs_schema.cpp
Result<void> ensure_photos_schema(Pool& pool);
Result<void> ensure_photo_folders_table(Pool& pool);
Result<void> ensure_jobs_table(Pool& pool);

// listing_search_index.cpp
Result<void> ensure_listing_search_index(Pool& pool);

// field_decisions_schema.cpp
Result<void> ensure_decision_schema(Pool& pool);
Result<void> ensure_field_resolution_tables(Pool& pool);

// source_pipeline_schema.cpp
Result<void> ensure_source_tables(Pool& pool);

// ebay_category_schema.cpp
Result<void> ensure_ebay_category_tables(Pool& pool);

}  // namespace kerbonix::db::schema
