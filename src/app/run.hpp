#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kerbonix::app {

struct ApplicationContext;

// The desktop window, given only by the window executable (`kerbonix-desktop`):
// yields the exit status, or nothing when no display could be opened.
using DesktopFace = std::optional<int> (*)(const ApplicationContext& context, std::vector<std::string> process_args);

// Picks the face (desktop window, `serve`, `invoke`) and runs the program. Once
// a face has started, the process ends with it and run() does not return.
// Without `desktop`, a start that wants the window replaces the process with
// the window executable beside this one.
int run(int argc, char** argv, DesktopFace desktop = nullptr);

}  // namespace kerbonix::app
