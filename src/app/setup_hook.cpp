/*
 * Waits for the database start-up on the runtime and moves the state it built into the app; a
 * failure is shown first, then returned, with no state registered.
 */
#include "app/setup_hook.hpp"

#include "app/startup_failure.hpp"
#include "startup/database_startup.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::app {

Result<void> run_setup_hook(platform::AppHandle& app) {
  auto state = app.runtime().block_on([&app] { return startup::initialize_database(app); });
  if (!state) {
    app.message_dialog(platform::MessageKind::Error, kStartupFailureTitle,
                       format_startup_failure_message(state.error()));
    return fail(state.error());
  }
  app.manage(std::move(*state));
  return {};
}

}  // namespace kerbonix::app
