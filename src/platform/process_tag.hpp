#pragma once
// A name for a running process that no later process shares: its pid and the
// moment it started (clock ticks after boot, from /proc), so a pid used again
// names another process. Folders a process works in carry its tag, and a
// process starting later tells those of processes that still run from those
// of processes that ended.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::platform {

// "<pid>-<start ticks>" of this process.
const std::string& current_process_tag();

// Whether the process `tag` names still runs (a process that ended but was not
// yet waited for counts as running); none when `tag` is not a tag. Where /proc
// can't be read every process counts as running.
std::optional<bool> tagged_process_runs(std::string_view tag);

}  // namespace kerbonix::platform
