#pragma once
// The steps of the schema-ensure pass, one per group of tables, in the order
// ensure_schema runs them. Each step is safe to repeat: a run on a current
// database writes nothing. A step runs inside a SchemaPass (run_schema_pass),
// never on its own.

#include "core/result.hpp"
#include "db/schema/schema_helpers.hpp"

namespace kerbonix::db::schema {

// settings_templates_schema.cpp
Result<void> ensure_settings_table(SchemaPass& pass);
Result<void> ensure_templates_schema(SchemaPass& pass);

// listings_schema.cpp
Result<void> ensure_listing_schema(SchemaPass& pass);

// photos_jobs_schema.cpp
Result<void> ensure_photos_schema(SchemaPass& pass);
Result<void> ensure_photo_folders_table(SchemaPass& pass);
Result<void> ensure_jobs_table(SchemaPass& pass);

// listing_search_index.cpp
Result<void> ensure_listing_search_index(SchemaPass& pass);

// field_decisions_schema.cpp
Result<void> ensure_decision_schema(SchemaPass& pass);
Result<void> ensure_field_resolution_tables(SchemaPass& pass);

// source_pipeline_schema.cpp
Result<void> ensure_source_tables(SchemaPass& pass);

// ebay_category_schema.cpp
Result<void> ensure_ebay_category_tables(SchemaPass& pass);

// data_folder_schema.cpp
Result<void> ensure_mark_entries_reported_table(SchemaPass& pass);

}  // namespace kerbonix::db::schema
