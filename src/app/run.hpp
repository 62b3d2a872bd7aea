#pragma once

namespace kerbonix::app {

// Picks the face (desktop window, `serve`, `invoke`) and runs the program.
int run(int argc, char** argv);

}  // namespace kerbonix::app
