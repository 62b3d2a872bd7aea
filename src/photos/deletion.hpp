#pragma once
// Deleting photos: the rows go in one transaction that closes up the order of
// every listing that lost a photo and stamps it as changed; the stored files
// go only after the commit, and only those in the photo store that no
// remaining row names (a duplicated listing's photos share their files with
// the original's; a file outside the store is the user's own).

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/not_found.hpp"

namespace kerbonix::db {
class Pool;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

using services::kPhotoNotFound;

// Deletes one photo; the later photos of its listing move up by one.
Result<void> delete_photo(platform::AppHandle& app, db::Pool& pool, const std::string& id);

// Deletes the photos (repeats and ids of no photo are passed over); each
// affected listing's remaining photos are numbered afresh from 0. Nothing is
// written or announced when no id names a photo.
Result<void> delete_photos(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& ids);

// The deletion behind delete_photos and folder deletion, without the event:
// true when any row was deleted.
Result<bool> delete_photos_by_ids(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& ids);

}  // namespace kerbonix::photos
