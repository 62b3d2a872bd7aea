#pragma once
// A name for a running process that no later process shares: its pid and the
// moment it started (clock ticks after boot, from /proc), so a pid used again
// names another process. Folders a process works in carry its tag, and a
// process starting later tells those of processes that still run from those
// of processes that ended. A tag means something only in the PID namespace
// it was made in: the same pid names another process, or none, elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::platform {

// "<pid>-<start ticks>" of this process.
const std::string& current_process_tag();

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
