// The stored row records beside the listing: photos, folders, jobs, templates.

#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/import_result.hpp"
#include "jobs/job.hpp"
#include "listings/photo.hpp"
#include "listings/photo_folder.hpp"
#include "listings/template_record.hpp"
#include "listings_test_db.hpp"

namespace kerbonix::listings::testing {
namespace {

using jobs::decode_job_row;
using jobs::is_active_job_status;
using jobs::serialize_job;

// Reads rows of photos, templates, jobs and folders from a real database, decodes them into
// records and compares the JSON text written from those records. Each test inserts or alters a
// row, fetches it through one(), decodes it and serializes it into a text buffer that is cleared
// between records. Comparing whole texts pins the order of the keys, the written nulls and the
// flags that stay 0 or 1. The import result at the end is built by hand and needs no database.
class StoredRecords : public ListingsDb {
 protected:
  // Expects exactly one row. With none it records the failure and returns an empty row, since
  // front() on an empty result would be undefined.
  db::Row one(std::string_view sql) {
    auto r = rows(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    return r.empty() ? db::Row{} : r.front();
  }
};

// Every column of the photo JSON except auto_crop_skip_on_assign. A column added to the photo
// record as required must be added here too, or the decode without the flag will fail.
constexpr std::string_view kPhotoColumnsButFlag =
    "id, listing_id, folder_id, file_path, file_name, file_size_bytes, file_created_at, file_modified_at, "
    "exif_captured_at, hash, image_width, image_height, rotation_degrees, crop_x, crop_y, crop_width, crop_height, "
    "order_index, created_at";

TEST_F(StoredRecords, PhotoRowsReadAndWrite) {
  insert_listing("L1", "Lamp");
  insert_photo("p1", "L1", "/x/a.jpg", 3, "2024-02-02T00:00:00+00:00", {{"auto_crop_skip_on_assign", "1"}});

  // SELECT * includes the flag, which was inserted as 1 so that it differs from the 0 used when
  // the column is absent.
  auto photo = decode_photo_row(one("SELECT * FROM photos"));
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo->auto_crop_skip_on_assign, 1);
  std::string text;
  serialize_photo(*photo, text);
  EXPECT_EQ(text,
            "{\"id\":\"p1\",\"listing_id\":\"L1\",\"folder_id\":null,\"file_path\":\"/x/a.jpg\",\"file_name\":null,"
            "\"file_size_bytes\":null,\"file_created_at\":null,\"file_modified_at\":null,\"exif_captured_at\":null,"
            "\"hash\":\"h-p1\",\"image_width\":640,\"image_height\":480,\"rotation_degrees\":0,\"crop_x\":null,"
            "\"crop_y\":null,\"crop_width\":null,\"crop_height\":null,\"auto_crop_skip_on_assign\":1,"
            "\"order_index\":3,\"created_at\":\"2024-02-02T00:00:00+00:00\"}");

  auto without_flag = decode_photo_row(one("SELECT " + std::string(kPhotoColumnsButFlag) + " FROM photos"));
  ASSERT_TRUE(without_flag) << without_flag.error();
  EXPECT_EQ(without_flag->auto_crop_skip_on_assign, 0) << "older queries leave the flag out";

  std::string but_order(kPhotoColumnsButFlag);
  // 13 is the length of "order_index, ": eleven letters and signs, then the comma and the space.
  // What remains is still a valid column list, so the failure comes from the decoder and not from
  // the SQL.
  but_order.erase(but_order.find("order_index, "), 13);
  auto without_order = decode_photo_row(one("SELECT " + but_order + " FROM photos"));
  ASSERT_FALSE(without_order);
  // Unlike the flag, this column has no fallback, and the error must name it.
  EXPECT_NE(without_order.error().message.find("`order_index`"), std::string::npos) << without_order.error();

  // JSON has no way to write infinity, so it comes out as null, while the ordinary 0.5 beside it
  // is kept.
  photo->crop_x = std::numeric_limits<double>::infinity();
  photo->crop_y = 0.5;
  text.clear();
  serialize_photo(*photo, text);
  EXPECT_NE(text.find("\"crop_x\":null,\"crop_y\":0.5,"), std::string::npos) << text;
}

TEST_F(StoredRecords, TemplatesJobsAndFolders) {
  // Sets one of two neighbouring flags, so swapping them would show in the text below.
  exec("UPDATE templates SET is_archived = 1");
  auto tmpl = decode_template_row(one("SELECT * FROM templates"));
  ASSERT_TRUE(tmpl) << tmpl.error();
  std::string text;
  serialize_template(*tmpl, text);
  EXPECT_NE(text.find("\"is_archived\":1,\"is_favorite\":0,\"last_used_at\":null,"), std::string::npos) << text;

  // The summary has its own decoder, which must manage with these eleven columns and not need the
  // full template row.
  auto summary = decode_template_summary_row(
      one("SELECT id, name, marketplace, tags_json, collection, services_json, field_sources_json, is_archived, "
          "is_favorite, last_used_at, updated_at FROM templates"));
  ASSERT_TRUE(summary) << summary.error();
  text.clear();
  serialize_template_summary(*summary, text);
  EXPECT_EQ(text,
            "{\"id\":\"t1\",\"name\":\"Music\",\"marketplace\":\"ebay\",\"tags_json\":\"[]\",\"collection\":\"\","
            "\"services_json\":\"[]\",\"field_sources_json\":\"{}\",\"is_archived\":1,\"is_favorite\":0,"
            "\"last_used_at\":null,\"updated_at\":\"2024-01-01T00:00:00+00:00\"}");

  // progress, error and the start and finish times are left out; they come back as 0 and nulls.
  // The times "c" and "u" are not dates, which shows that they are passed on as plain text.
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, created_at, updated_at) "
       "VALUES ('j1', 'publish', 'listing', 'L1', 'staged', 'preparing', 'c', 'u')");
  auto job = decode_job_row(one("SELECT * FROM jobs"));
  ASSERT_TRUE(job) << job.error();
  text.clear();
  serialize_job(*job, text);
  EXPECT_EQ(text,
            "{\"id\":\"j1\",\"job_type\":\"publish\",\"entity_type\":\"listing\",\"entity_id\":\"L1\","
            "\"status\":\"staged\",\"stage\":\"preparing\",\"progress\":0,\"error\":null,\"created_at\":\"c\","
            "\"started_at\":null,\"updated_at\":\"u\",\"finished_at\":null}");
  // A staged job counts as active, although it has no start time yet.
  EXPECT_TRUE(is_active_job_status(job->status));

  exec("INSERT INTO photo_folders (id, parent_id, name, created_at, updated_at) VALUES ('f1', NULL, 'Top', 'c', 'u')");
  auto folder = decode_folder_row(one("SELECT * FROM photo_folders"));
  ASSERT_TRUE(folder) << folder.error();
  text.clear();
  serialize_photo_folder(*folder, text);
  EXPECT_EQ(text, "{\"id\":\"f1\",\"parent_id\":null,\"name\":\"Top\",\"created_at\":\"c\",\"updated_at\":\"u\"}");
}

TEST(ImportResultJson, ErrorsAreAlwaysWritten) {
  std::string text;
  // Both lists are empty and must still be written as [], so that a reader finds each key whether
  // or not there was an error.
  serialize_import_result(ImportResult{2, 0, {}, {}}, text);
  EXPECT_EQ(text, "{\"imported\":2,\"skipped\":0,\"errors\":[],\"photos\":[]}");
}

}  // namespace
}  // namespace kerbonix::listings::testing
