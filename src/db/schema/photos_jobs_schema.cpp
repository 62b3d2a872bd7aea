// The photo library tables (photos, photo_folders) and the jobs table.

#include <array>

#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {
namespace {

constexpr std::string_view kCreatePhotos = R"sql(CREATE TABLE IF NOT EXISTS photos (
  id TEXT PRIMARY KEY,
  listing_id TEXT,
  file_path TEXT NOT NULL,
  hash TEXT NOT NULL,
  order_index INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  image_width INTEGER NOT NULL DEFAULT 0,
  image_height INTEGER NOT NULL DEFAULT 0,
  rotation_degrees INTEGER NOT NULL DEFAULT 0,
  crop_x REAL,
  crop_y REAL,
  crop_width REAL,
  crop_height REAL,
  folder_id TEXT,
  file_name TEXT,
  file_size_bytes INTEGER,
  file_created_at TEXT,
  file_modified_at TEXT,
  exif_captured_at TEXT,
  auto_crop_skip_on_assign INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(listing_id) REFERENCES listings(id)
))sql";

// Older photo tables gain these at their end, in this order.
constexpr std::array<ColumnDef, 14> kPhotoColumns{{
    {"image_width", "INTEGER NOT NULL DEFAULT 0"},
    {"image_height", "INTEGER NOT NULL DEFAULT 0"},
    {"rotation_degrees", "INTEGER NOT NULL DEFAULT 0"},
    {"crop_x", "REAL"},
    {"crop_y", "REAL"},
    {"crop_width", "REAL"},
    {"crop_height", "REAL"},
    {"auto_crop_skip_on_assign", "INTEGER NOT NULL DEFAULT 0"},
    {"folder_id", "TEXT"},
    {"file_name", "TEXT"},
    {"file_size_bytes", "INTEGER"},
    {"file_created_at", "TEXT"},
    {"file_modified_at", "TEXT"},
    {"exif_captured_at", "TEXT"},
}};

constexpr std::string_view kCreatePhotoFolders = R"sql(CREATE TABLE IF NOT EXISTS photo_folders (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(parent_id) REFERENCES photo_folders(id)
))sql";

constexpr std::string_view kCreateJobs = R"sql(CREATE TABLE IF NOT EXISTS jobs (
  id TEXT PRIMARY KEY,
  job_type TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  status TEXT NOT NULL,
  stage TEXT NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  updated_at TEXT NOT NULL,
  finished_at TEXT
))sql";

// The process whose publishing worker last claimed each listing, so a resume
// in another process leaves alone what a running one is sending: its tag
// (platform/process_tag) and the name of its mark (platform/process_mark),
// whose lock every process on the machine can test. Claims of earlier builds
// carry the tag alone.
constexpr std::string_view kCreatePublishClaims = R"sql(CREATE TABLE IF NOT EXISTS publish_claims (
  listing_id TEXT PRIMARY KEY,
  process_tag TEXT NOT NULL,
  claimed_at TEXT NOT NULL,
  process_mark TEXT,
  FOREIGN KEY(listing_id) REFERENCES listings(id) ON DELETE CASCADE
))sql";

constexpr std::array<ColumnDef, 1> kPublishClaimColumns{{{"process_mark", "TEXT"}}};

}  // namespace

Result<void> ensure_photos_schema(SchemaPass& pass) {
  TRY_VOID(pass.create(kCreatePhotos));
  TRY_VOID(pass.add_missing_columns("photos", kPhotoColumns, /*skip_if_table_missing=*/true));
  return pass.create({"CREATE INDEX IF NOT EXISTS idx_photos_listing ON photos(listing_id, order_index)",
                      "CREATE INDEX IF NOT EXISTS idx_photos_folder ON photos(folder_id)"});
}

Result<void> ensure_photo_folders_table(SchemaPass& pass) {
  return pass.create({kCreatePhotoFolders,
                      "CREATE INDEX IF NOT EXISTS idx_photo_folders_parent ON photo_folders(parent_id)",
                      "CREATE UNIQUE INDEX IF NOT EXISTS idx_photo_folders_parent_name ON photo_folders(parent_id, name)"});
}

Result<void> ensure_jobs_table(SchemaPass& pass) {
  TRY_VOID(pass.create({kCreateJobs, "CREATE INDEX IF NOT EXISTS idx_jobs_entity ON jobs(entity_type, entity_id)",
                        "CREATE INDEX IF NOT EXISTS idx_jobs_status_updated ON jobs(status, updated_at)",
                        kCreatePublishClaims}));
  return pass.add_missing_columns("publish_claims", kPublishClaimColumns, /*skip_if_table_missing=*/true);
}

}  // namespace kerbonix::db::schema
