#include "photos/photo_lists.hpp"

#include <string_view>

#include "db/sqlite.hpp"
#include "listings/photo_check.hpp"
#include "photos/photo_rows.hpp"

namespace kerbonix::photos {

namespace {

Result<std::vector<listings::Photo>> read_photos(db::Pool& pool, std::string_view sql, std::string_view what) {
  std::vector<listings::Photo> photos;
  {
    auto conn = pool.acquire();
    if (!conn) return fail(conn.error());
    auto rows = (*conn)->query(sql);
    if (!rows) return fail(rows.error());
    photos = read_photo_rows(*rows, what);
  }
  // The connection is back in the pool before the check takes one to write.
  return listings::reconcile_photo_metadata(pool, std::move(photos));
}

}  // namespace

// Photos created at the same moment follow by id, so a list reads the same twice.
Result<std::vector<listings::Photo>> list_photos(db::Pool& pool) {
  return read_photos(pool, "SELECT * FROM photos ORDER BY created_at DESC, id DESC", "list_photos");
}

Result<std::vector<listings::Photo>> list_unassigned_photos(db::Pool& pool) {
  return read_photos(pool, "SELECT * FROM photos WHERE listing_id IS NULL ORDER BY created_at DESC, id DESC",
                     "list_unassigned_photos");
}

}  // namespace kerbonix::photos
