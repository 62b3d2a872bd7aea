/*
 * Checks photo records against the disk and brings both the rows and the records into line.
 * reconcile_photo_metadata splits the photos by the state of their files, has the rows of the
 * missing ones deleted, then fills in sizes for the ones that stay. The deletion hands back the
 * new positions so that the returned records match their rows. The functions that take a
 * connection run inside a transaction the caller has opened, while the pool-based steps manage
 * their own access.
 */
#include "listings/photo_check.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/write_retry.hpp"
#include "platform/image.hpp"

namespace kerbonix::listings {

namespace {

using Positions = std::map<std::string, std::int64_t>;  // photo id -> order_index as stored

// Answers the new position of every photo left in the listings that lost one.
db::DbResult<Positions> remove_missing_photos(db::Pool& pool, const std::vector<Photo>& missing) {
  // Gathered and made unique before the write starts, so a listing that lost three photos is
  // renumbered and touched once. Photos without a listing add nothing here; their rows are still
  // deleted.
  std::vector<std::string> listing_ids;
  for (const Photo& p : missing) {
    if (p.listing_id) listing_ids.push_back(*p.listing_id);
  }
  std::sort(listing_ids.begin(), listing_ids.end());
  listing_ids.erase(std::unique(listing_ids.begin(), listing_ids.end()), listing_ids.end());

  return db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<Positions> {
      // The deletes come first because renumbering counts the rows that are left. The map is built
      // inside the retried function, so another attempt starts from an empty one.
      for (const Photo& p : missing) TRY(conn.execute("DELETE FROM photos WHERE id = ?1", p.id));
      Positions positions;
      for (const std::string& listing_id : listing_ids) {
        const std::vector<std::string> ids = TRY(renumber_listing_photos(conn, listing_id));
        for (std::size_t i = 0; i < ids.size(); ++i) positions[ids[i]] = static_cast<std::int64_t>(i);
        TRY(touch_listing_updated_at(conn, listing_id));
      }
      return positions;
    });
  });
}

// Fills in the size of each photo that has none yet, from its image header. A
// file whose header can't be read keeps its stored size: the photo is still
// shown, and the next read tries again.
Result<void> fill_missing_sizes(db::Pool& pool, std::vector<Photo>& photos) {
  for (Photo& p : photos) {
    if (p.image_width > 0 && p.image_height > 0) continue;
    // The header is read before a connection is taken, so no pool connection is held by this loop
    // during file access.
    auto size = platform::read_image_size(p.file_path);
    if (!size) {
      log_warn("[photos] size of photo {} not read from {}: {}", p.id, p.file_path, size.error().message);
      continue;
    }
    const auto width = static_cast<std::int64_t>(size->width);
    const auto height = static_cast<std::int64_t>(size->height);
    auto conn = pool.acquire();
    if (!conn) return fail(conn.error());
    auto written =
        (*conn)->execute("UPDATE photos SET image_width = ?1, image_height = ?2 WHERE id = ?3", width, height, p.id);
    if (!written) return fail(written.error());
    // The record changes only after its row was written, so a failed update returns before the two
    // can differ.
    p.image_width = width;
    p.image_height = height;
  }
  return {};
}

}  // namespace

db::DbResult<std::vector<std::string>> renumber_listing_photos(db::Connection& conn, const std::string& listing_id) {
  auto rows = TRY(conn.query(
      "SELECT id FROM photos WHERE listing_id = ?1 ORDER BY order_index ASC, created_at ASC, id ASC", listing_id));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const db::Row& row : rows) {
    std::string id = row.get_text("id");
    // The count of ids gathered so far is the next position: rows held at 0, 2 and 5 become 0, 1
    // and 2.
    TRY(conn.execute("UPDATE photos SET order_index = ?1 WHERE id = ?2", static_cast<std::int64_t>(ids.size()), id));
    ids.push_back(std::move(id));
  }
  return ids;
}

db::DbResult<std::int64_t> highest_photo_position(db::Connection& conn, const std::string& listing_id,
                                                  const std::string& except_ids_json) {
  // COALESCE turns the NULL that MAX gives for no rows into -1, so the highest position plus one
  // is 0 for an empty listing.
  auto top = TRY(conn.query_one("SELECT COALESCE(MAX(order_index), -1) AS top FROM photos WHERE listing_id = ?1 "
                                "AND id NOT IN (SELECT value FROM json_each(?2))",
                                listing_id, except_ids_json));
  return top ? top->get_int("top") : -1;
}

db::DbResult<void> touch_listing_updated_at(db::Connection& conn, const std::string& listing_id) {
  TRY(conn.execute("UPDATE listings SET updated_at = ?1 WHERE id = ?2", now_rfc3339(), listing_id));
  return {};
}

PhotoFileState photo_file_state(const std::string& file_path) {
  // The overload with an error code reports failure without throwing. A path with nothing at it
  // may show up as an error or as the not_found type, so both are tested.
  std::error_code ec;
  const auto status = std::filesystem::status(file_path, ec);  // follows links
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return PhotoFileState::missing;
    }
    return PhotoFileState::unknown;
  }
  return status.type() == std::filesystem::file_type::not_found ? PhotoFileState::missing : PhotoFileState::present;
}

Result<std::vector<Photo>> reconcile_photo_metadata(db::Pool& pool, std::vector<Photo> photos) {
  std::vector<Photo> shown;
  std::vector<Photo> missing;
  shown.reserve(photos.size());
  for (Photo& p : photos) {
    if (photo_file_state(p.file_path) == PhotoFileState::missing) {
      missing.push_back(std::move(p));
    } else {
      shown.push_back(std::move(p));
    }
  }
  if (!missing.empty()) {
    const Positions positions = TRY(remove_missing_photos(pool, missing));
    // The answer shows the positions the rows now hold.
    for (Photo& p : shown) {
      // The map covers only listings that lost a photo; other records keep the position they came
      // with.
      if (auto it = positions.find(p.id); it != positions.end()) p.order_index = it->second;
    }
  }
  TRY_VOID(fill_missing_sizes(pool, shown));
  return shown;
}

}  // namespace kerbonix::listings
