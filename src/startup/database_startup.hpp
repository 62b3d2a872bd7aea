#pragma once
// Database start-up: turns the data folder into a ready AppState.

#include <memory>

#include "core/result.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::startup {

// Opens (or creates), migrates, repairs and seeds the databases; the error is the
// start-up error text shown in the failure dialog.
Result<std::shared_ptr<AppState>> initialize_database(platform::AppHandle& app);

// How the work of a process that closes its databases ended.
enum class WorkEnded {
  finished,   // nothing was left running
  cut_short,  // something still ran that the end did not wait for
};

// The end of what initialize_database began, for a process that stops:
// closes both databases (a connection still lent out closes when it comes
// back), then removes the process's mark (platform/process_mark), which tells
// the next start alone that nothing of this process is half written. Work
// cut short keeps the mark: what it was writing is mended by the next start
// alone, as after a crash.
void close_databases(AppState& state, WorkEnded work = WorkEnded::finished);

}  // namespace kerbonix::startup
