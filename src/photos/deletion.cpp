/*
 * Deletes photo rows and does the upkeep that follows. Both ways of deleting read the rows first,
 * then in the same write delete them, close up the order of the listings concerned and stamp those
 * listings. The rows read are handed out of the write, and their file paths go to the file removal
 * once it has succeeded.
 */
#include "photos/deletion.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "listings/photo_check.hpp"
#include "photos/photo_files.hpp"
#include "photos/photo_rows.hpp"
#include "services/events.hpp"

namespace kerbonix::photos {

namespace {

// What deletion needs of a photo row. Read with the converting reads so that a
// row too damaged to show can still be deleted.
struct DeletedPhoto {
  std::string id;
  std::optional<std::string> listing_id;
  std::string file_path;
  // Position when read; the single deletion shifts the photos behind it.
  std::int64_t order_index = 0;
};

constexpr std::string_view kDeletedPhotoColumns = "SELECT id, listing_id, file_path, order_index FROM photos ";

DeletedPhoto read_deleted_photo(const db::Row& row) {
  return {.id = row.get_text("id"), .listing_id = row.opt_text("listing_id"), .file_path = row.get_text("file_path"),
          .order_index = row.get_int("order_index")};
}

// The set drops repeats, so a file shared by several deleted photos is passed on once; empty paths
// name no file and are left out.
std::vector<std::string> file_paths_of(const std::vector<DeletedPhoto>& photos) {
  std::set<std::string> paths;
  for (const DeletedPhoto& p : photos) {
    if (!p.file_path.empty()) paths.insert(p.file_path);
  }
  return {paths.begin(), paths.end()};
}

// Each listing comes once, so it is renumbered and stamped once however many photos it lost;
// photos in no listing add nothing.
std::vector<std::string> listings_of(const std::vector<DeletedPhoto>& photos) {
  std::set<std::string> ids;
  for (const DeletedPhoto& p : photos) {
    if (p.listing_id) ids.insert(*p.listing_id);
  }
  return {ids.begin(), ids.end()};  // byte order
}

}  // namespace

// The rows are read inside the write that deletes them, so the positions
// closed up and the files removed are those of the rows actually deleted.
Result<void> delete_photo(platform::AppHandle& app, db::Pool& pool, const std::string& id) {
  auto deleted = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<std::optional<DeletedPhoto>> {
      auto row = TRY(conn.query_one(std::string(kDeletedPhotoColumns) + "WHERE id = ?1", id));
      // An unknown id is no database error: the write ends without changes, and the empty value
      // becomes not_found outside.
      if (!row) return std::optional<DeletedPhoto>{};
      DeletedPhoto photo = read_deleted_photo(*row);
      TRY(conn.execute("DELETE FROM photos WHERE id = ?1", photo.id));
      // With photos at 0, 1, 2 and 3, deleting the one at 1 turns 2 and 3 into 1 and 2.
      if (photo.listing_id) {
        // Only the photos behind the deleted one move; gaps before it stay.
        TRY(conn.execute("UPDATE photos SET order_index = order_index - 1 WHERE listing_id = ?1 AND order_index > ?2",
                         *photo.listing_id, photo.order_index));
        TRY(listings::touch_listing_updated_at(conn, *photo.listing_id));
      }
      return std::optional<DeletedPhoto>{std::move(photo)};
    });
  }));
  if (!deleted) return fail(ErrorKind::not_found, std::string(kPhotoNotFound));
  // A removed file can't be rolled back, so this waits for the write to succeed; the deleted row
  // then no longer counts as a user of the file.
  remove_unreferenced_photo_files(pool, app, {deleted->file_path});
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<bool> delete_photos_by_ids(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& ids) {
  if (ids.empty()) return false;
  const std::string ids_json = id_list_json(ids);  // IN takes a repeated id once
  const std::vector<DeletedPhoto> deleted = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<std::vector<DeletedPhoto>> {
      // Declared inside the callback, so a repeated attempt starts from an empty list.
      std::vector<DeletedPhoto> photos;
      auto rows = TRY(conn.query(std::string(kDeletedPhotoColumns) + "WHERE id IN (SELECT value FROM json_each(?1))",
                                 ids_json));
      for (const db::Row& row : rows) photos.push_back(read_deleted_photo(row));
      if (photos.empty()) return photos;
      TRY(conn.execute("DELETE FROM photos WHERE id IN (SELECT value FROM json_each(?1))", ids_json));
      // Several deletions can leave several gaps, which one shift by one wouldn't close. This runs
      // after the delete, so only the remaining rows are numbered.
      for (const std::string& listing_id : listings_of(photos)) {
        TRY(listings::renumber_listing_photos(conn, listing_id));
        TRY(listings::touch_listing_updated_at(conn, listing_id));
      }
      return photos;
    });
  }));
  if (deleted.empty()) return false;
  remove_unreferenced_photo_files(pool, app, file_paths_of(deleted));
  return true;
}

Result<void> delete_photos(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& ids) {
  if (TRY(delete_photos_by_ids(app, pool, ids))) TRY_VOID(services::emit_listings_changed(app));
  return {};
}

}  // namespace kerbonix::photos
