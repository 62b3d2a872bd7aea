#pragma once
// Paths that name something other than a regular file, made in a test's temp
// folder: a named pipe nobody writes to (opening it for reading in the usual
// way waits for ever), a socket, and the device that never ends.
#include <filesystem>

namespace kerbonix::testing {

inline const std::filesystem::path kEndlessDevice = "/dev/zero";

// Creates a named pipe at `path`; fails the test when it can't.
void make_fifo(const std::filesystem::path& path);
// Binds a Unix socket at `path` and closes it; the socket file stays.
void make_socket_file(const std::filesystem::path& path);

}  // namespace kerbonix::testing
