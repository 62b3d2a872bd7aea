#pragma once
// The folders of the photo library: a tree that lives only in the database
// (`photo_folders`); a photo names its folder in `folder_id`. Names are kept
// apart among the children of one parent by the unique index on
// (parent_id, name), compared exactly; top-level folders may share a name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "listings/photo_folder.hpp"

namespace kerbonix::db {
class Pool;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

inline constexpr std::string_view kFolderNameRequired = "Folder name is required.";
inline constexpr std::string_view kParentFolderNotFound = "Parent folder not found.";
inline constexpr std::string_view kFolderNameTaken = "A folder with that name already exists.";
inline constexpr std::string_view kFolderNotFound = "Folder not found.";

// A new folder under `parent_id` (absent: top level), named with `name`
// trimmed of white space; announced with "listings:changed".
Result<listings::PhotoFolder> create_photo_folder(platform::AppHandle& app, db::Pool& pool, std::string_view name,
                                                  const std::optional<std::string>& parent_id);

// Every folder, flat, by name without regard to ASCII case (then by exact name
// and id, so the order is always the same). A row that can't be read is left
// out and reported.
Result<std::vector<listings::PhotoFolder>> list_photo_folders(db::Pool& pool);

// Gives a folder a new name (trimmed) and answers it as stored.
Result<listings::PhotoFolder> rename_photo_folder(platform::AppHandle& app, db::Pool& pool, const std::string& id,
                                                  std::string_view name);

// Puts the photos into the folder, or into none when `folder_id` is absent.
// Only `folder_id` changes; ids of no photo are passed over.
Result<void> move_photos_to_folder(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& photo_ids,
                                   const std::optional<std::string>& folder_id);

// The folder id followed by every folder below it, each once, depth first. The
// id itself is always first, whether or not a folder has it, and a loop in the
// parent links ends the walk.
Result<std::vector<std::string>> collect_folder_subtree(db::Pool& pool, const std::string& folder_id);

// Deletes the folder, every folder below it and every photo in them (their
// stored files too, where no other photo names them). The photos go first, announced
// when there were any; the folders follow, announced again.
Result<void> delete_photo_folder(platform::AppHandle& app, db::Pool& pool, const std::string& folder_id);

}  // namespace kerbonix::photos
