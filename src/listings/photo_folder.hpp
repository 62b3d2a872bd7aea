#pragma once
// A folder of the photo library: one row of `photo_folders`.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Row;
}

namespace kerbonix::listings {

struct PhotoFolder {
  std::string id;
  std::optional<std::string> parent_id;  // absent for a top-level folder
  std::string name;
  std::string created_at;
  std::string updated_at;
};

Result<PhotoFolder> decode_folder_row(const db::Row& row);
void serialize_photo_folder(const PhotoFolder& folder, std::string& out);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::PhotoFolder> =
    fields("PhotoFolder", field("id", &listings::PhotoFolder::id),
           field("parent_id", &listings::PhotoFolder::parent_id), field("name", &listings::PhotoFolder::name),
           field("created_at", &listings::PhotoFolder::created_at),
           field("updated_at", &listings::PhotoFolder::updated_at));
}  // namespace kerbonix::records
