#pragma once
// The mark a process of the program keeps on the library it works on: a file
// of its own in the data folder ("kerbonix.db.process-" and the mark's name),
// held under an exclusive lock (flock) from its start until it has closed
// both databases, then removed. Every process on the machine sees the lock,
// whatever PID namespace it runs in (a sandbox or container sharing the data
// folder), and the lock ends with its process however that ends. So a mark
// says:
// - held: its process runs; a publish it claimed is its own to send;
// - there with its lock free: its process ended without closing its
//   databases, and what it was writing may be half done (a photo file
//   without its row), for a start that finds no other process to mend;
// - gone: its process closed cleanly, or a start mended what it left.
// A mark's name is its process's tag (platform/process_tag) and the 32 digits
// of a random UUID, so no process of another PID namespace, or of a later
// boot, shares it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/file_lock.hpp"

namespace kerbonix::platform {

// Whether `name` has the form of a mark's name ("<pid>-<start ticks>-" and 32
// lower-case hexadecimal digits): only such a name is ever looked up or
// removed in the data folder.
bool is_process_mark_name(std::string_view name);

class ProcessMark {
 public:
  // Makes this process's mark in the data folder `folder` and takes its lock.
  // Made under the start-up lock, so a start that reads the marks never finds
  // one whose lock is not taken yet.
  static Result<ProcessMark> create(const std::filesystem::path& folder);

  const std::string& name() const { return name_; }

  // For a process that closed its databases: removes the mark while its lock
  // is still held, then lets the lock go, so nobody sees it without its lock.
  // Later calls do nothing. Without it the lock ends with the object (or the
  // process) and the mark stays: an end without closing.
  void clear();

 private:
  ProcessMark(std::filesystem::path file, std::string name, LockedFile locked)
      : file_(std::move(file)), name_(std::move(name)), locked_(std::move(locked)) {}
  std::filesystem::path file_;
  std::string name_;
  LockedFile locked_;
};

// Whether the process of the mark `name` in `folder` runs: true while the
// mark's lock is held (by any process on the machine, this one included);
// false when the mark is gone or its lock is free. An error when `name` is no
// mark's name or the mark can't be tested: that process may well run.
Result<bool> process_mark_held(const std::filesystem::path& folder, std::string_view name);

// The marks in `folder` whose lock is free, by name: left by processes that
// ended without closing their databases.
Result<std::vector<std::string>> marks_left(const std::filesystem::path& folder);

// Removes the marks `names` from `folder`, each only while its lock is free;
// one that can't be removed is reported on standard error and stays.
void remove_marks(const std::filesystem::path& folder, const std::vector<std::string>& names);

}  // namespace kerbonix::platform
