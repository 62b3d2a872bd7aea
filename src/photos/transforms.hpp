#pragma once
// The commands that change one photo: turning, baking the turn and crop into
// the image, cropping by hand (learning from corrections of auto-crop),
// auto-crop, and taking a crop back. Each answers the photo as it now stands;
// the command layer announces the change.

#include <string>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/photo.hpp"
#include "photos/crop.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

// A photo id that matches no row fails with services::kPhotoNotFound.
Result<listings::Photo> load_photo(db::Pool& pool, const std::string& id);

// "left" or "right", exactly: a quarter turn of the stored turn only.
Result<listings::Photo> rotate_photo(db::Pool& pool, const std::string& id, const std::string& direction);

// What a bake did: the photo, and whether anything changed (nothing to do
// changes nothing and announces nothing).
struct BakeOutcome {
  listings::Photo photo;
  bool changed = false;
};
// The app locates the photo store, where a changed image goes.
Result<BakeOutcome> bake_photo_rotation(db::Pool& pool, const platform::AppHandle& app, const std::string& id);

Result<listings::Photo> crop_photo(db::Pool& pool, const std::string& id, const CropRect& crop);

// Compares the replaced crop with what auto-crop would produce now and, when
// they agree within 0.08 and learning is on, folds the correction into the
// learned profile. Never fails: anything in the way means nothing is learned.
void learn_from_manual_crop(db::Pool& pool, const listings::Photo& photo, const CropRect& old_crop,
                            const CropRect& new_crop);

Result<listings::Photo> auto_crop_photo(db::Pool& pool, const std::string& id);

Result<bool> has_crop_backup(db::Pool& pool, const std::string& id);
Result<listings::Photo> undo_crop(db::Pool& pool, const platform::AppHandle& app, const std::string& id);

}  // namespace kerbonix::photos
