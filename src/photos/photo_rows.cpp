#include "photos/photo_rows.hpp"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "db/column_reader.hpp"

namespace kerbonix::photos {

std::string id_list_json(const std::vector<std::string>& ids) { return Json(ids).dump(); }

std::vector<std::string> unique_in_order(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

std::vector<listings::Photo> read_photo_rows(const std::vector<db::Row>& rows, std::string_view what) {
  std::vector<listings::Photo> photos;
  photos.reserve(rows.size());
  if (rows.empty()) return photos;
  const db::ColumnReader<listings::Photo> reader(rows.front().names());
  for (const db::Row& row : rows) {
    auto photo = reader.read(row);
    if (!photo) {
      log_warn("[photos] {}: left out photo {}: {}", what, db::row_id_for_report(row), photo.error());
      continue;
    }
    photos.push_back(std::move(*photo));
  }
  return photos;
}

}  // namespace kerbonix::photos
