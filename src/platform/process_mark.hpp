#pragma once
// The mark a process of the program keeps on the library it works on: a file
// of its own in the data folder ("kerbonix.db.process-" and the mark's name),
// held under an exclusive lock (flock) from its start until it has closed
// both databases, then removed. Every process on the machine sees the lock,
// whatever PID namespace it runs in (a sandbox or container sharing the data
// folder), and the lock ends with its process however that ends. The file
// holds the boot it was made in (the kernel's boot id, one line) and the PID
// namespace its tag was read in (that of the /proc its process read, as
// current_tag_namespace names it, a second line); marks of earlier builds
// hold the boot alone, or nothing. So a mark says:
// - held: its process runs; a publish it claimed is its own to send;
// - there with its lock free, made in another boot: its process ended;
// - there with its lock free otherwise: its process ended without closing
//   its databases, or the file is a copy of a running process's mark (a
//   restore, a sync tool that writes files anew), which keeps the name, the
//   boot and the namespace but not the lock. Made in this PID namespace, the
//   process's tag tells which; made in another, its tag names nothing here
//   and nothing tells;
// - gone: its process closed cleanly, a start mended what it left, or
//   somebody removed it.
// A mark's name is its process's tag (platform/process_tag) and the 32 digits
// of a random UUID, so no process of another PID namespace, or of a later
// boot, shares it.

#include <filesystem>
#include <optional>
#include <set>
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

// What a look at the mark of a claim tells of its process.
enum class MarkState {
  held,  // the mark's lock is held (by any process on the machine, this one included): it runs
  // The mark is there with its lock free, made in this boot or with no boot
  // recorded (an earlier build's, or made where the boot id could not be
  // read): its process ended without closing, or this is a copy of a running
  // process's mark.
  free,
  // The mark is there with its lock free and records another boot than this
  // one: its process ended, whatever its tag names now.
  free_from_another_boot,
  // The mark is there with its lock free, not of another boot, and records
  // another PID namespace than the one this process reads tags in: its tag
  // can't be looked up here, so whether its process runs is not known.
  free_from_another_namespace,
  gone,  // no entry of that name: its process closed cleanly, or somebody removed the mark
};

// The state of the mark `name` in `folder`. Only a regular file is opened, and
// never so that the open waits; of a free mark, no more than its first line
// is read. An error when `name` is no mark's name or the entry can't be tested
// (not a regular file, or one this process can't open): that process may
// well run.
Result<MarkState> process_mark_held(const std::filesystem::path& folder, std::string_view name);

// An entry of the data folder named like a mark that no process holds.
struct EntryLeft {
  std::string name;
  // A mark file whose lock is free, or an entry of a mark's name that can't
  // be opened (a mark whose mode was changed, say): a process may have ended
  // there without closing. Otherwise a link, folder, FIFO, socket or device,
  // which no process kept as its mark.
  bool may_be_mark = false;

  friend bool operator==(const EntryLeft&, const EntryLeft&) = default;
};

// What a start that found the instance lock free reads of the marks in the
// data folder, before it makes its own.
struct MarksFound {
  // The first mark found that shows another process of the program running
  // on the library, though the instance lock said none does (its file was
  // replaced or removed while that process ran): a mark whose lock is held,
  // or a free one made in this boot and this PID namespace whose tag names a
  // process that runs in /proc (not this one, and no zombie). Marks that
  // record no boot (an earlier build's) or another namespace show nothing:
  // nothing here can tell whether their process runs. Then `left` is empty.
  std::optional<std::string> running;
  // Otherwise the entries named like a mark, all left by processes that
  // ended (or put there otherwise), in name order.
  std::vector<EntryLeft> left;
};

// The marks of `folder`, as above. None of them is followed, and only a
// regular file is opened, never waiting; a free mark is read only when its
// tag names a process that runs. An error when the folder can't be listed.
Result<MarksFound> read_marks(const std::filesystem::path& folder);

// For a start alone: removes the entries `names` (as read_marks leaves them)
// from `folder`, a mark file only while its lock is free. Each is unlinked
// (an empty folder removed), never followed. What was no mark file is named in
// one line on standard error, and what can't be removed in another, leaving
// out those in `named_before` (named so by an earlier start); each line names
// the first few in name order and counts the rest. Answers the names of those
// that could not be removed, named now or before.
std::vector<std::string> remove_marks(const std::filesystem::path& folder, const std::vector<std::string>& names,
                                      const std::set<std::string>& named_before = {});

}  // namespace kerbonix::platform
