#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kerbonix::platform {

namespace {

Result<LockedFile> open_lock_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::system_category().message(errno));
  return LockedFile(fd);
}

// flock, again after a signal; the error text otherwise.
Result<bool> lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && (operation & LOCK_NB)) return false;
    return fail(std::system_category().message(errno));
  }
  return true;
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
  TRY(lock(locked.fd(), LOCK_EX));
  return ExclusiveFileLock(std::move(locked));
}

Result<SharedFileLock::Taken> SharedFileLock::acquire(const std::filesystem::path& file) {
  LockedFile locked = TRY(open_lock_file(file));
  const bool alone = TRY(lock(locked.fd(), LOCK_EX | LOCK_NB));
  // From exclusive to shared flock drops the lock before it takes the new
  // one; the lock all holders take first keeps anyone from slipping in.
  TRY(lock(locked.fd(), LOCK_SH));
  return Taken{SharedFileLock(std::move(locked)), alone};
}

}  // namespace kerbonix::platform
