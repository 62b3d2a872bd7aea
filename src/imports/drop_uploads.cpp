/*
 * Collects dropped files chunk by chunk in private temporary files, tracked by sessions in a
 * shared map. Starting creates the file and the session, appending grows it, and the last chunk,
 * an abort, an overrun or idleness takes the session out of the map. The map's mutex is held only
 * for lookups and changes, not for decoding or disk work; shared pointers keep a session alive in
 * between. Removal of files goes through one check of name and directory.
 */
#include "imports/drop_uploads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "imports/base64.hpp"
#include "imports/media_targets.hpp"
#include "platform/paths.hpp"

namespace kerbonix::imports {
namespace fs = std::filesystem;

namespace {

const std::string kUnknownSession = "Unknown drop upload session";

std::string os_error(int error) { return std::system_category().message(error); }

// Errors are ignored, so a file that is already gone does not matter.
void remove_drop_file(const fs::path& path) {
  if (!is_drop_temp_file(path)) return;
  std::error_code ec;
  fs::remove(path, ec);
}

// Relaxed order is enough: the value is only compared with a time and publishes no other data.
void touch(DropUploadSession& session) {
  session.last_activity.store(now_steady().time_since_epoch().count(), std::memory_order_relaxed);
}

// Finds and erases under one hold of the mutex, so of two competing callers only one receives the
// session and the other gets null.
std::shared_ptr<DropUploadSession> take_session(DropUploads& sessions, std::string_view id) {
  std::lock_guard hold(sessions.mutex);
  auto it = sessions.map.find(std::string(id));
  if (it == sessions.map.end()) return nullptr;
  auto session = std::move(it->second);
  sessions.map.erase(it);
  return session;
}

Result<void> append_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so EIO stands in for it.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(os_error(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only on close.
  if (::close(fd) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

Result<fs::path> drop_upload_temp_path(std::string_view file_name) {
  const auto dir = TRY(platform::private_temp_dir());
  std::string name = std::string(kDropFilePrefix) + common::new_uuid_v4();
  const auto ext = fs::path(file_name).filename().extension().native();
  // A lone "." is dropped, as in "photo.". An extension that is not UTF-8 is left out too, because
  // is_drop_temp_file would refuse the name and the file could not be removed.
  if (ext.size() > 1 && is_valid_utf8(ext)) name += ext;
  return dir / name;
}

// Something must follow the prefix. "sub/../kerbonix-drop-1" below the private directory passes,
// "sub/kerbonix-drop-1" does not; if the directory can't be determined, nothing matches.
bool is_drop_temp_file(const fs::path& path) {
  const auto name = path.filename().native();
  if (!is_valid_utf8(name) || name.size() <= kDropFilePrefix.size() || !name.starts_with(kDropFilePrefix)) {
    return false;
  }
  const auto dir = platform::private_temp_dir();
  if (!dir) return false;
  // Component by component, so a sibling sharing a prefix never matches;
  // "." and ".." are resolved by the lexical normal form first.
  return path.lexically_normal().parent_path() == dir->lexically_normal();
}

Result<std::string> start_drop_upload(DropUploads& sessions, std::string_view file_name) {
  expire_drop_uploads(sessions, now_steady());
  auto session = std::make_shared<DropUploadSession>();
  session->file_path = TRY(drop_upload_temp_path(file_name));
  const int fd = ::open(session->file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error(errno));
  ::close(fd);
  // Must come before the insert: with its initial 0 the session could look idle to an expiry
  // running on another thread.
  touch(*session);
  auto id = common::new_uuid_v4();
  std::lock_guard hold(sessions.mutex);
  sessions.map.insert_or_assign(id, std::move(session));
  return id;
}

Result<std::optional<std::string>> append_drop_upload_chunk(DropUploads& sessions, std::string_view session_id,
                                                            std::string_view chunk_base64, bool done,
                                                            std::uint64_t max_bytes) {
  expire_drop_uploads(sessions, now_steady());
  std::shared_ptr<DropUploadSession> session;
  {
    std::lock_guard hold(sessions.mutex);
    auto it = sessions.map.find(std::string(session_id));
    if (it == sessions.map.end()) return fail(kUnknownSession);
    // The copied pointer keeps the session valid after the mutex is released, even if another
    // command removes it from the map.
    session = it->second;
  }
  touch(*session);
  // A chunk that does not decode fails here, before it is counted or written, and the session
  // stays open.
  const auto bytes = TRY(decode_base64(chunk_base64));
  // fetch_add answers the total before this chunk. With a limit of 100 and 90 counted, 10 more
  // bytes are accepted and 11 end the session.
  const auto before = session->bytes_written.fetch_add(bytes.size());
  if (before + bytes.size() > max_bytes) {
    if (take_session(sessions, session_id)) remove_drop_file(session->file_path);
    return fail(fmt::format(
        "The dropped file is larger than {} MB, more than a photo can be, so the upload was stopped and its "
        "partial copy removed. Drop a smaller image file.",
        max_bytes / (1024 * 1024)));
  }
  TRY_VOID(append_bytes(session->file_path, bytes));
  // Marked again so that time spent decoding and writing does not count as idle.
  touch(*session);
  if (!done) return std::optional<std::string>{};
  (void)take_session(sessions, session_id);
  // The session is gone but the file stays; cleanup_drop_uploads can remove it by this path.
  return std::optional<std::string>{path_text(session->file_path)};
}

void abort_drop_upload(DropUploads& sessions, std::string_view session_id) {
  expire_drop_uploads(sessions, now_steady());
  if (auto session = take_session(sessions, session_id)) remove_drop_file(session->file_path);
}

void cleanup_drop_uploads(const std::vector<std::string>& paths) {
  for (const auto& path : paths) remove_drop_file(fs::path(path));
}

void expire_drop_uploads(DropUploads& sessions, SteadyTime now) {
  const auto limit = std::chrono::duration_cast<SteadyTime::duration>(kDropUploadIdleLimit).count();
  // Expired sessions are gathered first, so logging and file removal happen after the mutex is
  // released.
  std::vector<std::shared_ptr<DropUploadSession>> expired;
  {
    std::lock_guard hold(sessions.mutex);
    for (auto it = sessions.map.begin(); it != sessions.map.end();) {
      // Strictly greater, so a session idle for exactly the limit is kept.
      if (now.time_since_epoch().count() - it->second->last_activity.load(std::memory_order_relaxed) > limit) {
        expired.push_back(std::move(it->second));
        it = sessions.map.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& session : expired) {
    log_info("drop upload: ended a session idle for over {} minutes and removed {}", kDropUploadIdleLimit.count(),
             path_text(session->file_path));
    remove_drop_file(session->file_path);
  }
}

}  // namespace kerbonix::imports
