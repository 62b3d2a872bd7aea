#pragma once
// Advisory locks on files (flock), held for the object's life. Every open of
// the file is a lock of its own, so two threads of one process exclude each
// other just as two processes do. The file is created (mode 0600) when
// missing; anything else standing at its path (a link, which is never
// followed, a folder, a pipe) is refused with an error that names the entry
// and says what to do, as is a file this process may not open. A wait of
// over a second for a lock another holds says so once on standard error,
// naming the file, and goes on until the lock is ours.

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
  // Waits until the lock is ours.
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
  // Takes the lock shared, waiting while another holds it exclusive.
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
