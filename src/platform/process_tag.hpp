#pragma once
// A name for a running process that no later process shares: its pid and the
// moment it started (clock ticks after boot, from /proc), so a pid used again
// names another process. Folders a process works in carry its tag, and a
// process starting later tells those of processes that still run from those
// of processes that ended. Both numbers are read from /proc, so a tag means
// something only in the PID namespace of the /proc it was read from: the same
// pid names another process, or none, elsewhere. That is mostly the process's
// own namespace; a sandbox that made a PID namespace but mounted no /proc of
// its own reads the one above.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::platform {

// "<pid>-<start ticks>" of this process, both from its own entry in /proc
// (its pid as that /proc numbers it).
const std::string& current_process_tag();

// The PID namespace the tags of this process are read in, that of the /proc it
// reads: its kernel name ("pid:[<inode>]"), read through a process that runs
// there (this one, mostly). Where none can be read, this process's own
// namespace's name followed by "^" and how many levels above it that one is.
// None where /proc says nothing of namespaces. Read once.
const std::optional<std::string>& current_tag_namespace();

// The processes /proc lists at one moment, for judging many tags at once (a
// start beside thousands of marks of ended processes): a tag whose pid is not
// listed is looked up no further.
class ProcessList {
 public:
  // Reads the list; where /proc can't be listed, every tag is looked up.
  static ProcessList now();

  // Whether the process `tag` names is seen running in this PID namespace's
  // /proc: there, started at the tag's moment, and neither a zombie (killed
  // or ended, not yet waited for by its parent) nor being torn down. False
  // where /proc can't be read, or when `tag` is not a tag.
  bool seen_running(std::string_view tag) const;

 private:
  std::optional<std::vector<std::int32_t>> pids_;  // in order; none: not listed
};

// Whether the process `tag` names may still run: as above, except that where
// /proc can't be read every process counts as running; none when `tag` is
// not a tag.
std::optional<bool> tagged_process_runs(std::string_view tag);

}  // namespace kerbonix::platform
