#pragma once
// The one step of start-up that can fail: the database start-up, run before any
// command is served.

#include "core/result.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::app {

// Runs the database start-up on the runtime and blocks the caller until it has
// finished. On success registers the state it built; on failure shows the
// start-up failure dialog, waits for it to close, and yields the start-up error.
Result<void> run_setup_hook(platform::AppHandle& app);

}  // namespace kerbonix::app
