#pragma once
// An SQLite VFS over the system's own that makes chosen files behave as on a
// full disk or as read-only files, without touching the file system. While an
// object lives it is SQLite's default VFS, so every connection the code under
// test opens goes through it.

#include <filesystem>

namespace kerbonix::testing {

class FaultyVfs {
 public:
  enum class Fault {
    kNone,
    kDiskFull,  // every write fails with SQLITE_FULL
    kReadOnly,  // the file opens read-only, as one the user may not write
  };

  FaultyVfs();
  ~FaultyVfs();
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // Files opened from now on whose path is `file` or begins with it (its -wal
  // and -shm companions) get `fault`; kNone ends it for later opens.
  void set_fault(const std::filesystem::path& file, Fault fault);
};

}  // namespace kerbonix::testing
