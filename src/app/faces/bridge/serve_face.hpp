#pragma once
// `kerbonix serve`: the program with the loopback bridge as its face.

#include <string>
#include <vector>

namespace kerbonix::app {
struct ApplicationContext;
}

namespace kerbonix::faces::bridge {

// Runs start-up, then serves until SIGINT or SIGTERM (or until serving fails):
// it then stops taking requests, lets the work in flight finish for a bounded
// time, closes the databases, answers every command it took (one the bound
// cut says so), and yields the exit status (0 after a signal).
// The context names the shell commands the page may call.
int run_serve_face(const app::ApplicationContext& context, int port, std::vector<std::string> process_args);

}  // namespace kerbonix::faces::bridge
