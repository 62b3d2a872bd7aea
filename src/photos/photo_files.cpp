/*
 * Writes photo files and removes them once no `photos` row names them. A write goes through a
 * temporary file, an fsync and a rename. Removals, whether asked for by path or found by the sweep
 * of the store folder, meet in remove_when_unnamed, which drops paths outside the store and then
 * checks the rows inside a write transaction. Nothing is remembered between calls: the table and
 * the folder are the only state, and where a check fails the file is kept.
 */
#include "photos/photo_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_set>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/environment.hpp"

namespace kerbonix::photos {

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because the close and unlink that follow a failure can
// change errno before the message is built.
std::string os_error(const std::string& what, const fs::path& path, int err) {
  return "Could not " + what + " " + path.string() + ": " + std::strerror(err) +
         ". Check that the disk has room and the folder can be written.";
}

}  // namespace

Result<fs::path> project_photos_dir(const platform::AppHandle& app, std::string_view project) {
  fs::path base = TRY(services::resolve_app_data_dir(app));
  return base / "projects" / std::string(project) / "photos";
}

Result<fs::path> ensure_photo_store(const platform::AppHandle& app) {
  fs::path dir = TRY(project_photos_dir(app, "default"));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error("create the photo folder", dir, ec.value()));
  return dir;
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
  // The temporary file lies in the target's own folder because a rename can't cross file systems.
  // The new UUID keeps two writers of one path apart: "a.jpg" is written as ".a.jpg.", the UUID,
  // then ".tmp".
  std::string temp_name = ".";
  temp_name += path.filename().string();
  temp_name += '.';
  temp_name += common::new_uuid_v4();
  temp_name += ".tmp";
  const fs::path temp = path.parent_path() / temp_name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error("write", temp, errno));
  std::size_t written = 0;
  // A write may take only part of the bytes, so each round goes on from `written`; one interrupted
  // by a signal before writing anything is repeated. Empty input skips the loop and leaves an
  // empty file.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(os_error("write", path, err));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error("write", path, err));
  }
  // Renamed only once the content has been flushed; the other way round, a crash could leave
  // `path` naming an image whose bytes never reached the disk.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error("write", path, err));
  }
  return {};
}

Result<fs::path> write_new_photo_file(const platform::AppHandle& app, const std::string& photo_id,
                                      std::string_view bytes) {
  const fs::path dir = TRY(ensure_photo_store(app));
  std::error_code ec;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Named after the photo, so a person browsing the store sees whose it is.
    const fs::path candidate = dir / (photo_id + "-" + common::new_uuid_v4().substr(0, 8) + ".jpg");
    // A taken name must be passed over, since the rename in write_file_atomically would replace
    // that file. When the look itself fails, exists answers false and the write below reports the
    // trouble.
    if (fs::exists(candidate, ec)) continue;
    TRY_VOID(write_file_atomically(candidate, bytes));
    return candidate;
  }
  return fail("Could not find a free file name in " + dir.string() + ". Try again.");
}

// Compares the path as text, so a row that spells the same file differently doesn't count as
// naming it.
db::DbResult<bool> photo_file_in_use(db::Connection& conn, const std::string& path) {
  auto row = TRY(conn.query_one("SELECT 1 FROM photos WHERE file_path = ?1 LIMIT 1", path));
  return row.has_value();
}

// Only the parent folder is resolved, so a link in the store is judged by where it lies and not by
// its target. A file in a subfolder is not in the store, and a path that can't be resolved answers
// false, which keeps its file.
bool is_in_photo_store(const platform::AppHandle& app, const fs::path& path) {
  auto store = project_photos_dir(app, "default");
  if (!store) return false;
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return false;
  const fs::path canonical_store = fs::weakly_canonical(*store, ec);
  return !ec && dir == canonical_store;
}

namespace {

// One file to look for in `photos`, and what goes when no row (other than
// `other_than`'s) names it.
struct UnnamedRemoval {
  std::string path;
  // Set when one photo's own row may go on naming `path` without keeping `files` alive.
  std::optional<std::string> other_than;
  std::vector<std::string> files;
};

db::DbResult<bool> named_by_a_row(db::Connection& conn, const UnnamedRemoval& removal) {
  if (!removal.other_than) return photo_file_in_use(conn, removal.path);
  auto row = TRY(conn.query_one("SELECT 1 FROM photos WHERE file_path = ?1 AND id <> ?2 LIMIT 1", removal.path,
                                *removal.other_than));
  return row.has_value();
}

// A file that is already gone gives false with no error and is passed over silently, as with a
// photo that never had a crop backup.
void remove_file_reporting(const std::string& file) {
  std::error_code ec;
  if (!fs::remove(file, ec) && ec) log_warn("photos: could not remove {}: {}", file, ec.message());
}

// The look and the removals share one write transaction: while it holds the
// write lock no other writer can commit a row that names one of the files.
void remove_when_unnamed(db::Pool& pool, const platform::AppHandle& app, std::vector<UnnamedRemoval> removals) {
  // Filtered before the transaction, so a call with nothing to remove never takes the write lock.
  std::erase_if(removals, [&](const UnnamedRemoval& r) { return r.path.empty() || !is_in_photo_store(app, r.path); });
  if (removals.empty()) return;
  auto done = db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      for (const UnnamedRemoval& removal : removals) {
        // A failed lookup leaves through TRY, so neither this file nor those after it are removed
        // on a guess. If the whole body runs again, files removed the first time are simply
        // missing.
        if (TRY(named_by_a_row(conn, removal))) continue;
        for (const std::string& file : removal.files) remove_file_reporting(file);
      }
      return {};
    });
  });
  if (!done) {
    for (const UnnamedRemoval& removal : removals) log_warn("photos: kept {}: {}", removal.path, done.error().message);
  }
}

}  // namespace

void remove_unreferenced_photo_files(db::Pool& pool, const platform::AppHandle& app,
                                     const std::vector<std::string>& paths) {
  std::vector<UnnamedRemoval> removals;
  removals.reserve(paths.size());
  // One lookup, by the photo file's path, decides for both the file and its backup.
  for (const std::string& path : paths) removals.push_back({path, std::nullopt, {path, crop_backup_path(path)}});
  remove_when_unnamed(pool, app, std::move(removals));
}

void remove_unshared_crop_backup(db::Pool& pool, const platform::AppHandle& app, const std::string& path,
                                 const std::string& photo_id) {
  // Only the backup is listed for removal; the photo file itself stays, whatever the lookup says.
  remove_when_unnamed(pool, app, {{path, photo_id, {crop_backup_path(path)}}});
}

namespace {

// crop_backup_path appends this and the sweep of the store cuts it off again, so both must use the
// same suffix.
constexpr std::string_view kCropBackupSuffix = ".crop.bak";

// Compared as seconds, then nanoseconds: a file may bear any time at all.
bool changed_before(const struct ::stat& st, SystemTime before) {
  const auto since = before.time_since_epoch();
  // Rounding down, not toward zero, keeps the nanoseconds from 0 to 999999999 as in st_mtim, even
  // before 1970: half a second before the epoch is -1 s and 500000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  const std::int64_t file_seconds = st.st_mtim.tv_sec;
  return file_seconds < seconds.count() || (file_seconds == seconds.count() && st.st_mtim.tv_nsec < nanos);
}

}  // namespace

bool remove_unnamed_photo_store_files(db::Pool& pool, const platform::AppHandle& app, SystemTime before) {
  auto store = project_photos_dir(app, "default");
  if (!store) return false;
  std::error_code ec;
  // A missing store, or a path that is no folder, counts as looked through; any other error does
  // not.
  if (!fs::is_directory(*store, ec)) return !ec || ec == std::errc::no_such_file_or_directory;

  std::unordered_set<std::string> named;
  auto read = db::pool_query(pool, "SELECT file_path FROM photos");
  if (!read) {
    log_warn("photos: the photo store was not tidied: {}", read.error().message);
    return false;
  }
  // This set only narrows the search. A row committed after the read is still seen, because the
  // remover looks again inside its transaction.
  for (const auto& row : *read) named.insert(fs::path(row.get_text("file_path")).filename().string());

  // A crop backup stands or falls with the name of the file it backs up.
  std::set<std::string> candidates;
  for (fs::directory_iterator it(*store, ec), end; !ec && it != end; it.increment(ec)) {
    struct ::stat st {};
    // lstat does not follow links, so a link in the store is skipped like a folder, as is a file
    // that vanished since it was listed.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !changed_before(st, before)) continue;
    std::string file = it->path().string();
    // "p1.jpg.crop.bak" is looked up as "p1.jpg", so a backup whose photo file is gone is still
    // found, and when both exist the set holds them as one candidate.
    if (file.ends_with(kCropBackupSuffix)) file.resize(file.size() - kCropBackupSuffix.size());
    if (!named.contains(fs::path(file).filename().string())) candidates.insert(std::move(file));
  }
  // An error while listing ends the loop early; the candidates found by then are still handed on,
  // but the answer is false.
  const bool read_through = !ec;
  if (!read_through) {
    log_warn("photos: the photo store {} could not be read through: {}", store->string(), ec.message());
  }
  if (candidates.empty()) return read_through;
  log_info("photos: removing {} files no photo names from the photo store", candidates.size());
  remove_unreferenced_photo_files(pool, app, {candidates.begin(), candidates.end()});
  return read_through;
}

std::string crop_backup_path(std::string_view file_path) {
  return std::string(file_path) + std::string(kCropBackupSuffix);
}

}  // namespace kerbonix::photos
