#pragma once
// What processes of the program that ended in the middle of their work (a
// crash, a kill, a power cut) left behind: photo files no photo names,
// temporary files, ZIP extraction folders. Jobs they left marked active stay
// as they were left.

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db
namespace kerbonix::platform {
class AppHandle;
}  // namespace kerbonix::platform

namespace kerbonix::startup {

// What a start found of the processes before it, under the start-up lock.
struct EarlierProcesses {
  // No other process of the program runs on these databases.
  bool alone = false;
  // The data folder, which holds the processes' marks (platform/process_mark),
  // and what the processes before left there named like a mark, read before
  // this start made its own; an error when the folder could not be read. Read
  // only by a start alone.
  std::filesystem::path data_dir;
  Result<std::vector<std::string>> marks_left = std::vector<std::string>{};
};

// Runs under the start-up lock, before any command. Only a start alone (no
// other process of the program on these databases) closes the jobs no one
// will carry on (startup/interrupted_work) and tidies the photo store (files
// last changed before `started`), since otherwise they may be another
// window's work in progress. The store is tidied only when something may be
// half written in it: a process before ended without closing (its mark was
// left, or anything else named like a mark is there), this start closed an import left running, or the library was never
// tidied since processes keep marks (one of an earlier build). The marks it
// tidied for are removed once it has, so the next start finds none. The ZIP extraction folders of processes
// that no longer run go on every start, as their names tell whose they are.
// What can't be removed is reported on standard error and left; only a
// failed job update fails the start.
Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             const EarlierProcesses& earlier);

}  // namespace kerbonix::startup
