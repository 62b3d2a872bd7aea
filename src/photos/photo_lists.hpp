#pragma once
// The photo library as the front end loads it, newest first, each list kept in
// step with the files on disk (listings::reconcile_photo_metadata).

#include <vector>

#include "core/result.hpp"
#include "listings/photo.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::photos {

// Every photo.
Result<std::vector<listings::Photo>> list_photos(db::Pool& pool);
// The photos on no listing.
Result<std::vector<listings::Photo>> list_unassigned_photos(db::Pool& pool);

}  // namespace kerbonix::photos
