#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::platform {

namespace {

// How long a start waits on a lock before it says that it waits.
constexpr auto kWaitBeforeSaying = std::chrono::seconds(1);

std::string os_error(int error) { return std::system_category().message(error); }

// What is wrong with the entry `file` stands for (lstat's or fstat's mode), as
// a sentence that names it and says what to do.
std::string refused_entry(const std::filesystem::path& file, mode_t mode) {
  if (S_ISLNK(mode)) {
    return fmt::format("{} is a symbolic link, where Kerbonix keeps a lock file of its own, and Kerbonix follows no "
                       "link there. Remove the link, then start Kerbonix again.",
                       file.string());
  }
  return fmt::format("{} is {}, where Kerbonix keeps a lock file of its own. Move it out of the data folder, then "
                     "start Kerbonix again.",
                     file.string(), file_kind_text(mode));
}

// The lock file, created (mode 0600) when missing. Only a regular file is
// used: a link there is not followed (that would create or lock a file
// elsewhere), and the open never waits (on a FIFO, say); what was put there
// meanwhile is told by the open file.
Result<LockedFile> open_lock_file(const std::filesystem::path& file) {
  // Looked at first, so that nothing else there (a device, say) is opened.
  struct stat entry {};
  if (::lstat(file.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) return fail(refused_entry(file, entry.st_mode));
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error = errno;
    const bool there = ::lstat(file.c_str(), &entry) == 0;
    if (there && !S_ISREG(entry.st_mode)) return fail(refused_entry(file, entry.st_mode));
    if (there && (error == EACCES || error == EPERM)) {
      return fail(fmt::format("Kerbonix may not open its lock file {}: {}. It may belong to another user: give "
                              "your user read and write access to it, or move it out of the data folder, then start "
                              "Kerbonix again.",
                              file.string(), os_error(error)));
    }
    return fail(fmt::format("Kerbonix can't open its lock file {}: {}. Check that the data folder is yours and "
                            "has room, then start Kerbonix again.",
                            file.string(), os_error(error)));
  }
  LockedFile locked(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    return fail(fmt::format("Kerbonix can't use its lock file {}: {}.", file.string(), os_error(errno)));
  }
  if (!S_ISREG(opened.st_mode)) return fail(refused_entry(file, opened.st_mode));
  return locked;
}

// flock on the lock file `file`, again after a signal: whether it was taken
// (false only for LOCK_NB, while another holds it), or an error naming the
// file.
Result<bool> lock(int fd, int operation, const std::filesystem::path& file) {
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && (operation & LOCK_NB)) return false;
    return fail(fmt::format("Kerbonix can't lock its lock file {}: {}. The data folder's disk may not support "
                            "file locks (a network share, say): keep the data folder on a disk of this computer, "
                            "then start Kerbonix again.",
                            file.string(), os_error(errno)));
  }
  return true;
}

// flock `operation`, waiting as long as another holds the lock. A wait that
// lasts says so once on standard error, naming the file: another program
// that holds it locked keeps every start waiting behind this one.
Result<void> wait_for_lock(int fd, int operation, const std::filesystem::path& file) {
  if (TRY(lock(fd, operation | LOCK_NB, file))) return {};
  std::mutex mutex;
  std::condition_variable done_waiting;
  bool done = false;
  std::thread saying([&] {
    std::unique_lock held(mutex);
    if (done_waiting.wait_for(held, kWaitBeforeSaying, [&] { return done; })) return;
    log_warn("Kerbonix is waiting for its lock file {}: another program holds it locked. This start goes on as "
             "soon as that program lets it go.",
             file.string());
  });
  auto taken = lock(fd, operation, file);
  {
    std::lock_guard held(mutex);
    done = true;
  }
  done_waiting.notify_one();
  saying.join();
  if (!taken) return fail(taken.error());
  return {};
}

}  // namespace

LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);
}

int LockedFile::fd() const { return fd_; }

Result<ExclusiveFileLock> ExclusiveFileLock::acquire(const std::filesystem::path& file) {
  LockedFile locked = TRY(open_lock_file(file));
  TRY_VOID(wait_for_lock(locked.fd(), LOCK_EX, file));
  return ExclusiveFileLock(std::move(locked));
}

Result<SharedFileLock::Taken> SharedFileLock::acquire(const std::filesystem::path& file) {
  LockedFile locked = TRY(open_lock_file(file));
  const bool alone = TRY(lock(locked.fd(), LOCK_EX | LOCK_NB, file));
  // From exclusive to shared flock drops the lock before it takes the new
  // one; the lock all holders take first keeps anyone from slipping in.
  TRY_VOID(wait_for_lock(locked.fd(), LOCK_SH, file));
  return Taken{SharedFileLock(std::move(locked)), alone};
}

}  // namespace kerbonix::platform
