#pragma once
// Advisory locks on files (flock), held for the object's life. Every open of
// the file is a lock of its own, so two threads of one process exclude each
// other just as two processes do.

#include <filesystem>
#include <utility>

#include "core/result.hpp"

namespace kerbonix::platform {

// The open file a lock is held through; closing it releases the lock.
class LockedFile {
 public:
  LockedFile() = default;
  explicit LockedFile(int fd) : fd_(fd) {}
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  int fd() const;

 private:
  int fd_ = -1;
};

class ExclusiveFileLock {
 public:
  // Creates the file (mode 0600) when missing and waits until the lock is ours.
  static Result<ExclusiveFileLock> acquire(const std::filesystem::path& file);

 private:
  explicit ExclusiveFileLock(LockedFile file) : file_(std::move(file)) {}
  LockedFile file_;
};

// A lock every running instance holds shared for its life, so that one
// starting can tell whether any other runs.
class SharedFileLock {
 public:
  struct Taken;
  // Creates the file (mode 0600) when missing and takes the lock shared.
  // `alone` says that nobody else held it at that moment; that stays true only
  // while nobody can take it meanwhile, so every holder takes it under one
  // exclusive lock they all share (the start-up lock).
  static Result<Taken> acquire(const std::filesystem::path& file);

 private:
  explicit SharedFileLock(LockedFile file) : file_(std::move(file)) {}
  LockedFile file_;
};

struct SharedFileLock::Taken {
  SharedFileLock lock;
  bool alone = false;
};

}  // namespace kerbonix::platform
