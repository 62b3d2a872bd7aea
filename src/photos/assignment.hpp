#pragma once
// Which photos a listing shows and in what order: assigning library photos to
// a listing, reordering them, and taking them off again.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

// Appends the photos, in the order given, behind the listing's current photos
// (a photo on another listing moves; one already on this listing goes to the
// end) and stamps the listing as changed. The highest position is read inside
// the write, so two assignments at once never share a position. An id of no
// photo still takes its number. When the setting "auto_crop_on_listing_add"
// is "true", the assigned photos without a crop are auto-cropped in the
// background afterwards, announced once they all are.
Result<void> assign_photos(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                           const std::vector<std::string>& photo_ids);

// For photos a writer appended to the listing at positions it chose before it
// wrote them (an import fixes each file's position when it schedules it): when
// another writer took one of those positions meanwhile, the photos move, gaps
// and order kept, behind every other photo of the listing. Decided inside one
// write, so two settling imports never end on the same positions. Answers how
// far they moved (0: they stay).
Result<std::int64_t> settle_appended_photo_positions(db::Pool& pool, const std::string& listing_id,
                                                     const std::vector<std::string>& photo_ids);

// Gives the listing's photos the positions 0, 1, 2 ... in the order given. An
// id that is not on the listing still uses its position; photos left out keep
// theirs.
Result<void> update_photo_order(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                                const std::vector<std::string>& photo_ids);

// Takes the photos off the listing back into the library (position 0), closes
// up the listing's remaining photos and stamps it as changed.
Result<void> unassign_photos(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                             const std::vector<std::string>& photo_ids);

}  // namespace kerbonix::photos
