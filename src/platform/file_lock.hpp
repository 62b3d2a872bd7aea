#pragma once
// An exclusive advisory lock on a file (flock), held for the object's life.
// Every open of the file is a lock of its own, so two threads of one process
// exclude each other just as two processes do.

#include <filesystem>

#include "core/result.hpp"

namespace kerbonix::platform {

class ExclusiveFileLock {
 public:
  // Creates the file (mode 0600) when missing and waits until the lock is ours.
  static Result<ExclusiveFileLock> acquire(const std::filesystem::path& file);

  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kerbonix::platform
