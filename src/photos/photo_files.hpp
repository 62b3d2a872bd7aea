#pragma once
// The photo store and the one way photo files change.
//
// Photo rows may share a file (a duplicated listing's photos name the files of
// the original). So a command that changes a photo's image never rewrites the
// file the row names: it writes the new image to a fresh file
// (`write_new_photo_file`), points the row at it in its transaction, and after
// the commit hands the old path to `remove_unreferenced_photo_files`, which
// deletes a file only when no row names it any more. Every file is written
// through a temporary file and a rename, so a reader never sees half an image.
//
// Every removal of a photo file goes through the two removers below. Each
// looks for rows naming the file and removes it inside one write transaction,
// so no row naming it can be committed between the look and the removal; a
// writer that copies rows (a duplicated listing) reads them inside its own
// write for the same reason.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

// The photo store of a project: the data folder, "projects", the project, "photos".
Result<std::filesystem::path> project_photos_dir(const platform::AppHandle& app, std::string_view project);
// The photo store every photo goes into (project "default"), created when missing.
Result<std::filesystem::path> ensure_photo_store(const platform::AppHandle& app);

// Writes `bytes` to `path`: to a temporary file beside it first, then renamed
// over it, so `path` holds either its old content or all of the new.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Writes the new image of a photo to a fresh file in the photo store, named
// after the photo with a new suffix, and answers its path. No existing file is
// touched, wherever the photo's current file lies.
Result<std::filesystem::path> write_new_photo_file(const platform::AppHandle& app, const std::string& photo_id,
                                                   std::string_view bytes);

// Whether any `photos` row names `path`.
db::DbResult<bool> photo_file_in_use(db::Connection& conn, const std::string& path);

// Deletes each file no `photos` row names, with its crop backup; run only
// after the transaction that stopped naming them has committed. Only files in
// the photo store are ever removed: a row naming a file elsewhere names one
// of the user's, which is only read. A file that can't be removed, or whose
// rows can't be looked at, is reported on standard error and left.
void remove_unreferenced_photo_files(db::Pool& pool, const platform::AppHandle& app,
                                     const std::vector<std::string>& paths);

// Deletes the crop backup of `path` when no row but `photo_id`'s names `path`:
// the photo has used the backup up, and no other photo relies on it.
void remove_unshared_crop_backup(db::Pool& pool, const platform::AppHandle& app, const std::string& path,
                                 const std::string& photo_id);

// Deletes what processes that ended left in the photo store: each file last
// changed before `before` that no `photos` row names, with its crop backup,
// and the temporary files of writes they never finished. Only for a start-up
// that knows no other process of the program runs. The remover above makes
// the decision for each file inside its transaction; a file whose name any
// row's file bears is kept before that, so a store reached by another path
// than its rows name (a data folder moved behind a link) loses nothing.
// Answers whether the store was looked through to its end (a missing store
// has nothing in it); a file that could not be removed is reported and
// counts as looked at.
bool remove_unnamed_photo_store_files(db::Pool& pool, const platform::AppHandle& app, SystemTime before);

// Whether `path` lies directly in the photo store.
bool is_in_photo_store(const platform::AppHandle& app, const std::filesystem::path& path);

// The crop backup of a photo file: the file's path followed by ".crop.bak".
std::string crop_backup_path(std::string_view file_path);

}  // namespace kerbonix::photos
