#pragma once
// A stored photo: one row of `photos`.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Row;
}

namespace kerbonix::listings {

struct Photo {
  std::string id;
  std::optional<std::string> listing_id;  // absent for a photo in the library only
  std::optional<std::string> folder_id;   // absent at the library's top level
  std::string file_path;
  std::optional<std::string> file_name;
  std::optional<std::int64_t> file_size_bytes;
  std::optional<std::string> file_created_at;
  std::optional<std::string> file_modified_at;
  std::optional<std::string> exif_captured_at;
  std::string hash;
  std::int64_t image_width = 0;  // 0 or less: not known yet
  std::int64_t image_height = 0;
  std::int64_t rotation_degrees = 0;
  std::optional<double> crop_x;  // the crop fields are all absent without a crop
  std::optional<double> crop_y;
  std::optional<double> crop_width;
  std::optional<double> crop_height;
  std::int64_t auto_crop_skip_on_assign = 0;  // flag, 0 or 1
  std::int64_t order_index = 0;
  std::string created_at;
};

// A `photos` row by column name. Queries that leave out
// `auto_crop_skip_on_assign` still read, with the flag 0.
Result<Photo> decode_photo_row(const db::Row& row);
// Appends the photo as compact JSON.
void serialize_photo(const Photo& photo, std::string& out);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::Photo> = fields(
    "Photo", field("id", &listings::Photo::id), field("listing_id", &listings::Photo::listing_id),
    field("folder_id", &listings::Photo::folder_id), field("file_path", &listings::Photo::file_path),
    field("file_name", &listings::Photo::file_name), field("file_size_bytes", &listings::Photo::file_size_bytes),
    field("file_created_at", &listings::Photo::file_created_at),
    field("file_modified_at", &listings::Photo::file_modified_at),
    field("exif_captured_at", &listings::Photo::exif_captured_at), field("hash", &listings::Photo::hash),
    field("image_width", &listings::Photo::image_width), field("image_height", &listings::Photo::image_height),
    field("rotation_degrees", &listings::Photo::rotation_degrees), field("crop_x", &listings::Photo::crop_x),
    field("crop_y", &listings::Photo::crop_y), field("crop_width", &listings::Photo::crop_width),
    field("crop_height", &listings::Photo::crop_height),
    field("auto_crop_skip_on_assign", &listings::Photo::auto_crop_skip_on_assign, default_value),
    field("order_index", &listings::Photo::order_index), field("created_at", &listings::Photo::created_at));
}  // namespace kerbonix::records
