#pragma once
// The desktop window: GTK 3 with a WebKitGTK web view showing the page.

#include <optional>
#include <string>
#include <vector>

namespace kerbonix::app {
struct ApplicationContext;
}

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::faces::desktop {

// Opens the main window with its page and yields the window's shell, which
// lives until the process ends. GTK must be initialised, and the calling
// thread is from then on the one GTK runs on.
platform::AppHandle& open_desktop_window(const app::ApplicationContext& context, std::vector<std::string> process_args);

// Opens the main window, runs start-up and then the GTK event loop until the
// window closes or the process gets SIGINT or SIGTERM (an open dialog is
// answered as closing it does); then lets the work in flight finish for a
// bounded time and closes the databases. A signal during that finish ends it
// at once, after the databases are closed. Yields the exit status (0 after a
// signal), or nothing when no display could be opened.
std::optional<int> run_desktop_face(const app::ApplicationContext& context, std::vector<std::string> process_args);

}  // namespace kerbonix::faces::desktop
