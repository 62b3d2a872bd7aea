#pragma once
// How a face ends its process in order. The process ends at once after this
// (platform::end_process); what matters is that the databases are closed
// first: each connection runs "PRAGMA optimize" as it closes, and once the
// last one is closed SQLite folds the write-ahead log back into the database.

#include <chrono>

#include "startup/database_startup.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::app {

// How long a face asked to stop (SIGINT, SIGTERM, its window closed) lets the
// commands and follow-up work in flight go on. What is cut short then is
// taken up at the next start, as after any end of the process.
inline constexpr std::chrono::seconds kStopWorkLimit{10};

// Closes the databases of the registered state (startup::close_databases),
// which with `work` finished also clears the process's mark; nothing before
// start-up registered one. A connection still lent out closes when it comes
// back. Safe from any thread; a call while another closes returns once that
// is done.
void close_databases(platform::AppHandle& app, startup::WorkEnded work = startup::WorkEnded::finished);

// For a face that stopped taking requests: asks pausing background work to
// give way, waits for the work in flight up to `limit`, names what is left,
// and closes the databases; work left running keeps the process's mark, so
// the next start alone mends what it was writing.
void finish_work_and_close(platform::AppHandle& app, std::chrono::milliseconds limit = kStopWorkLimit);

}  // namespace kerbonix::app
