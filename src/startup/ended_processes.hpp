#pragma once
// What processes of the program that ended in the middle of their work (a
// crash, a kill, a power cut) left behind: photo files no photo names,
// temporary files, ZIP extraction folders. Jobs they left marked active stay
// as they were left.

#include "core/clock.hpp"
#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db
namespace kerbonix::platform {
class AppHandle;
}  // namespace kerbonix::platform

namespace kerbonix::startup {

// Runs under the start-up lock, before any command. `alone` says that no other
// process of the program runs on these databases: only then is the photo
// store tidied (files last changed before `started`) and are the jobs no one
// will carry on closed (startup/interrupted_work), since otherwise they may
// be another window's work in progress. The ZIP
// extraction folders of processes that no longer run go on every start, as
// their names tell whose they are. What can't be removed is reported on
// standard error and left; only a failed job update fails the start.
Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             bool alone);

}  // namespace kerbonix::startup
