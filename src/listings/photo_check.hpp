#pragma once
// Keeping photo rows in step with the files on disk, run whenever photos are
// read for the front end (a listing opened, the photo lists): photos whose
// files are gone are removed and their listings closed up, and photos whose
// size is not known yet get it from their image header. Also the two steps
// every writer that takes photos off a listing shares.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/photo.hpp"

namespace kerbonix::listings {

enum class PhotoFileState {
  present,
  missing,  // the file system says nothing exists at the path
  unknown,  // the path could not be checked (permissions, I/O): kept as present
};

PhotoFileState photo_file_state(const std::string& file_path);

// Numbers the listing's photos 0, 1, 2 ... in the order they held (ties by
// creation time, then id), inside the caller's transaction. Answers the ids in
// their new order.
db::DbResult<std::vector<std::string>> renumber_listing_photos(db::Connection& conn, const std::string& listing_id);
// The listing's highest photo position, -1 when it has none, leaving out the
// photos of `except_ids_json` (a JSON array of ids). Read inside the caller's
// write, so photos it appends behind it take positions no other writer holds.
db::DbResult<std::int64_t> highest_photo_position(db::Connection& conn, const std::string& listing_id,
                                                  const std::string& except_ids_json = "[]");
// Moves the listing's `updated_at` to now; an unknown id changes nothing.
db::DbResult<void> touch_listing_updated_at(db::Connection& conn, const std::string& listing_id);

// The photos whose files still exist, in the order given. The rows of missing
// photos are deleted in one transaction that also renumbers each affected
// listing's remaining photos from 0 and moves its `updated_at` to now. A photo
// is removed only when its file is known not to exist: a path that can't be
// checked keeps its row. The records returned carry the `order_index` their
// rows hold afterwards.
//
// A photo whose stored width or height is not positive gets both from its
// file's header, written to its row and to the record returned. A file whose
// size can't be read keeps the stored size and is reported on standard error:
// one damaged file must not hide a listing or the library.
Result<std::vector<Photo>> reconcile_photo_metadata(db::Pool& pool, std::vector<Photo> photos);

}  // namespace kerbonix::listings
