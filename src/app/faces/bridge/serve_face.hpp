#pragma once
// `kerbonix serve`: the program with the loopback bridge as its face.

#include <string>
#include <vector>

namespace kerbonix::app {
struct ApplicationContext;
}

namespace kerbonix::faces::bridge {

// Runs start-up, then serves until the process ends; yields the exit status
// when it can't start or stops serving.
// The context names the shell commands the page may call.
int run_serve_face(const app::ApplicationContext& context, int port, std::vector<std::string> process_args);

}  // namespace kerbonix::faces::bridge
