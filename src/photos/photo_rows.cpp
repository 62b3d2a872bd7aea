#include "photos/photo_rows.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "db/column_reader.hpp"

namespace kerbonix::photos {

// Text that is not UTF-8 (only a damaged row holds such an id) is written with
// replacement characters instead of throwing; it then matches nothing.
std::string id_list_json(const std::vector<std::string>& ids) {
  return Json(ids).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<listings::Photo> read_photo_rows(const std::vector<db::Row>& rows, std::string_view what) {
  std::vector<listings::Photo> photos;
  photos.reserve(rows.size());
  if (rows.empty()) return photos;
  const db::ColumnReader<listings::Photo> reader(rows.front().names());
  for (const db::Row& row : rows) {
    auto photo = reader.read(row);
    if (!photo) {
      log_warn("[photos] {}: left out photo {}: {}", what, db::row_id_for_report(row), photo.error().message);
      continue;
    }
    photos.push_back(std::move(*photo));
  }
  return photos;
}

}  // namespace kerbonix::photos
