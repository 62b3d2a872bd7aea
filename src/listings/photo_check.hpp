#pragma once
// The photo check run when a listing is opened: photos whose files are gone are
// removed, and the listing's remaining photos closed up.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "listings/photo.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::listings {

enum class PhotoFileState {
  present,
  missing,  // the file system says nothing exists at the path
  unknown,  // the path could not be checked (permissions, I/O): kept as present
};

PhotoFileState photo_file_state(const std::string& file_path);

// The photos whose files still exist, in the order given. The rows of missing
// photos are deleted in one transaction that also renumbers each affected
// listing's remaining photos from 0 and moves its `updated_at` to now. A photo
// is removed only when its file is known not to exist: a path that can't be
// checked keeps its row. The records returned carry the `order_index` their
// rows hold afterwards.
Result<std::vector<Photo>> refresh_photo_metadata(db::Pool& pool, std::vector<Photo> photos);

}  // namespace kerbonix::listings
