/*
 * Removes stored photo files from disk unless a photo row still names them. One query finds the
 * paths still in use, and the loop then skips those. If the check fails no file is touched, while
 * a failed removal is only logged.
 */
#include "photos/file_removal.hpp"

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "photos/photo_rows.hpp"

namespace kerbonix::photos {

namespace {

void remove_file(const std::string& path, std::string_view warning) {
  // With an error code the call reports a failure here instead of throwing, so one bad path
  // doesn't stop the caller's loop.
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a missing file is no error here
  if (ec) log_warn("{}{}: {}", warning, path, ec.message());
}

}  // namespace

void remove_unreferenced_photo_files(db::Pool& pool, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Filled in an inner block, so the connection is released before the file work begins.
  std::unordered_set<std::string> named;
  {
    auto conn = pool.acquire();
    if (!conn) {
      log_warn("photo delete warning: files kept, photo rows not checked: {}", conn.error().message);
      return;
    }
    auto rows = (*conn)->query(
        "SELECT DISTINCT file_path FROM photos WHERE file_path IN (SELECT value FROM json_each(?1))",
        id_list_json(paths));
    if (!rows) {
      log_warn("photo delete warning: files kept, photo rows not checked: {}", rows.error().message);
      return;
    }
    for (const db::Row& row : *rows) named.insert(row.get_text(0));
  }
  for (const std::string& path : paths) {
    if (named.contains(path)) continue;  // another photo still shows it
    remove_file(path, "photo delete warning: unable to remove source file ");
    remove_file(path + ".crop.bak", "photo delete warning: unable to remove crop backup ");
  }
}

}  // namespace kerbonix::photos
