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
#include "platform/process_mark.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db
namespace kerbonix::platform {
class AppHandle;
}  // namespace kerbonix::platform

namespace kerbonix::startup {

// What a start found of the processes before it, under the start-up lock.
struct EarlierProcesses {
  // No other process of the program runs on these databases: none holds the
  // instance lock, and no mark shows one running (platform::read_marks).
  bool alone = false;
  // The data folder, which holds the processes' marks (platform/process_mark),
  // and, for a start alone, what the processes before left there named like a
  // mark, read before this start made its own.
  std::filesystem::path data_dir;
  std::vector<platform::EntryLeft> marks_left;
};

// Runs under the start-up lock, before any command. Only a start alone (no
// other process of the program on these databases) closes the jobs no one
// will carry on (startup/interrupted_work) and tidies the photo store (files
// last changed before `started`), since otherwise they may be another
// window's work in progress. The store is tidied only when something may be
// half written in it: a process before ended without closing (its mark was
// left free, or an entry of a mark's name can't be opened), this start closed
// an import left running, or the library was
// never tidied since processes keep marks (one of an earlier build). An
// entry named like a mark that is no mark file (a link, folder, FIFO, socket
// or device) was no process's mark and calls for no tidy, and neither does
// one an earlier start already tidied for and could not remove. The marks it
// tidied for are removed once it has, so the next start finds none; what is
// no mark file goes at every start alone, tidy or not. An entry that can't be
// removed is named on standard error once: the start remembers it
// (mark_entries_reported) until it is gone. The ZIP extraction folders of
// processes that no longer run go on every start, as their names tell whose
// they are. What else can't be removed is reported on standard error and
// left; only a failed job update or a failed record of the tidy fails the
// start.
Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             const EarlierProcesses& earlier);

}  // namespace kerbonix::startup
