/*
 * Keeps the tree of photo folders in the database and the link from photos to folders. Creating,
 * renaming and moving check their input, write, and then announce the change. Deleting a folder
 * first collects the ids of its subtree in memory, then removes the photos found in those folders
 * through delete_photos_by_ids, and last the folder rows. Photos and folders go in separate
 * writes, so a failure in the second leaves the folders in place with their photos already
 * deleted.
 */
#include "photos/folders.hpp"

#include <algorithm>
#include <map>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "photos/deletion.hpp"
#include "photos/photo_rows.hpp"
#include "services/events.hpp"

namespace kerbonix::photos {

namespace {

using listings::PhotoFolder;

// Shared by the listing and the subtree walk; `what` only names the operation in the warning about
// a row that can't be read.
Result<std::vector<PhotoFolder>> read_folders(db::Pool& pool, std::string_view sql, std::string_view what) {
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  auto rows = (*conn)->query(sql);
  if (!rows) return fail(rows.error());
  std::vector<PhotoFolder> folders;
  folders.reserve(rows->size());
  // The reader below takes its column names from the first row, so an empty result has to return
  // before front() is called.
  if (rows->empty()) return folders;
  // Built once for the whole result, since the rows of one query share the same columns.
  const db::ColumnReader<PhotoFolder> reader(rows->front().names());
  for (const db::Row& row : *rows) {
    auto folder = reader.read(row);
    if (!folder) {
      log_warn("[photos] {}: left out folder {}: {}", what, db::row_id_for_report(row), folder.error().message);
      continue;
    }
    folders.push_back(std::move(*folder));
  }
  return folders;
}

}  // namespace

Result<PhotoFolder> create_photo_folder(platform::AppHandle& app, db::Pool& pool, std::string_view name,
                                        const std::optional<std::string>& parent_id) {
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return fail(std::string(kFolderNameRequired));

  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  // Looked up first so that a missing parent gets its own not_found message; without a parent id
  // the folder is top level and there is nothing to check.
  if (parent_id) {
    // Taken exactly as sent: an empty or padded id names no folder.
    auto parent = (*conn)->query_one("SELECT id FROM photo_folders WHERE id = ?1", *parent_id);
    if (!parent) return fail(parent.error());
    if (!*parent) return fail(ErrorKind::not_found, std::string(kParentFolderNotFound));
  }

  PhotoFolder folder{.id = common::new_uuid_v4(), .parent_id = parent_id, .name = trimmed};
  // One clock reading serves both stamps, so they are equal in a new folder.
  folder.created_at = now_rfc3339();
  folder.updated_at = folder.created_at;
  auto inserted = (*conn)->execute(
      "INSERT INTO photo_folders (id, parent_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      folder.id, folder.parent_id, folder.name, folder.created_at, folder.updated_at);
  // SQLite treats nulls in a unique index as different from each other, so two top-level folders
  // of the same name don't end up here.
  if (!inserted) {
    // The unique index on (parent_id, name) is what refuses a second name.
    if (inserted.error().is_unique_violation()) return fail(ErrorKind::conflict, std::string(kFolderNameTaken));
    return fail(inserted.error());
  }
  TRY_VOID(services::emit_listings_changed(app));
  return folder;
}

Result<std::vector<PhotoFolder>> list_photo_folders(db::Pool& pool) {
  // The id settles the order of top-level folders that share a name.
  return read_folders(pool, "SELECT * FROM photo_folders ORDER BY name COLLATE NOCASE ASC, name ASC, id ASC",
                      "list_photo_folders");
}

Result<PhotoFolder> rename_photo_folder(platform::AppHandle& app, db::Pool& pool, const std::string& id,
                                        std::string_view name) {
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return fail(std::string(kFolderNameRequired));

  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  auto updated = (*conn)->execute("UPDATE photo_folders SET name = ?1, updated_at = ?2 WHERE id = ?3", trimmed,
                                  now_rfc3339(), id);
  if (!updated) {
    if (updated.error().is_unique_violation()) return fail(ErrorKind::conflict, std::string(kFolderNameTaken));
    return fail(updated.error());
  }
  // An update that matches no row still succeeds, so an unknown id shows only here, when the row
  // is read back.
  auto row = (*conn)->query_one("SELECT * FROM photo_folders WHERE id = ?1", id);
  if (!row) return fail(row.error());
  if (!*row) return fail(ErrorKind::not_found, std::string(kFolderNotFound));
  // Unlike in read_folders, a row that can't be decoded fails the call instead of being left out.
  PhotoFolder folder = TRY(listings::decode_folder_row(**row));
  TRY_VOID(services::emit_listings_changed(app));
  return folder;
}

Result<void> move_photos_to_folder(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& photo_ids,
                                   const std::optional<std::string>& folder_id) {
  if (photo_ids.empty()) return {};
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  // Checked before the update, so an unknown folder is refused with no photo changed.
  if (folder_id) {
    auto folder = (*conn)->query_one("SELECT id FROM photo_folders WHERE id = ?1", *folder_id);
    if (!folder) return fail(folder.error());
    if (!*folder) return fail(ErrorKind::not_found, std::string(kFolderNotFound));
  }
  // A single statement, so either all the named photos move or none do.
  auto moved = (*conn)->execute("UPDATE photos SET folder_id = ?1 WHERE id IN (SELECT value FROM json_each(?2))",
                                folder_id, id_list_json(photo_ids));
  if (!moved) return fail(moved.error());
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

// Reads all folders once and walks them in memory with a stack. If A holds B and C, in that order,
// and B holds D, the result is A, C, B, D: the child pushed last is taken first.
Result<std::vector<std::string>> collect_folder_subtree(db::Pool& pool, const std::string& folder_id) {
  const std::vector<PhotoFolder> folders =
      TRY(read_folders(pool, "SELECT * FROM photo_folders ORDER BY rowid", "delete_photo_folder"));
  // Top-level folders gather under the absent key, which the walk never looks up because it
  // searches by actual ids.
  std::map<std::optional<std::string>, std::vector<std::string>> children;
  for (const PhotoFolder& f : folders) children[f.parent_id].push_back(f.id);

  std::vector<std::string> collected;
  std::vector<std::string> stack{folder_id};
  while (!stack.empty()) {
    // Moved out before pop_back destroys the element.
    std::string id = std::move(stack.back());
    stack.pop_back();
    // With A under B and B under A, a walk from A collects A and B, then drops the second A here
    // and ends.
    if (std::find(collected.begin(), collected.end(), id) != collected.end()) continue;
    if (auto it = children.find(id); it != children.end()) {
      stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    // Moved only now, because the lookup above still reads the id.
    collected.push_back(std::move(id));
  }
  return collected;
}

// An id of no folder is not refused: the subtree is then that id alone, and the call goes through
// the same steps and still announces a change.
Result<void> delete_photo_folder(platform::AppHandle& app, db::Pool& pool, const std::string& folder_id) {
  const std::vector<std::string> folder_ids = TRY(collect_folder_subtree(pool, folder_id));
  const std::string folder_ids_json = id_list_json(folder_ids);

  // Collected in an inner block, so this connection is released before delete_photos_by_ids starts
  // a write of its own on the pool.
  std::vector<std::string> photo_ids;
  {
    auto conn = pool.acquire();
    if (!conn) return fail(conn.error());
    auto rows = (*conn)->query("SELECT id FROM photos WHERE folder_id IN (SELECT value FROM json_each(?1))",
                               folder_ids_json);
    if (!rows) return fail(rows.error());
    for (const db::Row& row : *rows) photo_ids.push_back(row.get_text("id"));
  }
  // This has to come before the folder rows go, and the event is sent here because
  // delete_photos_by_ids sends none.
  if (TRY(delete_photos_by_ids(app, pool, photo_ids))) TRY_VOID(services::emit_listings_changed(app));

  // One statement for the whole subtree, so the parent links among the
  // deleted folders hold when it ends.
  TRY_VOID(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      TRY(conn.execute("DELETE FROM photo_folders WHERE id IN (SELECT value FROM json_each(?1))", folder_ids_json));
      return {};
    });
  }));
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

}  // namespace kerbonix::photos
