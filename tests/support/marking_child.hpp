#pragma once
// The marks in a data folder, and a child process of the test that makes its
// mark on a data folder (platform/process_mark) and then waits to be killed,
// clears its mark first and waits, or ends at once, left a zombie until the
// test waits for it. It holds no instance lock: to a start it is a process
// whose lock file was removed or replaced.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_mark.hpp"
#include "support/process_tags.hpp"

namespace kerbonix::testing {

// The marks' files in the data folder `folder`, held or not, by file name.
inline std::vector<std::string> mark_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("kerbonix.db.process-")) found.push_back(name);
  }
  return found;
}

enum class MarkingChildEnd { waits, clears_and_waits, ends_at_once };

struct MarkingChild {
  pid_t pid = -1;
  std::string mark;  // the mark's name; empty when the child could not make it
};

// Answers once the mark is made, or, for a child that ends at once, once it
// is a zombie. The test kills and waits for the child.
inline MarkingChild fork_marking_child(const std::filesystem::path& folder, MarkingChildEnd end) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto mark = platform::ProcessMark::create(folder);
    if (!mark) ::_exit(1);
    if (end == MarkingChildEnd::clears_and_waits) mark->clear();
    const std::string& name = mark->name();
    if (::write(pipe_fds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
    ::close(pipe_fds[1]);
    if (end == MarkingChildEnd::ends_at_once) ::_exit(0);
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  std::string name;
  char buffer[128];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    name.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  // Its exit closes the pipe before it is a zombie.
  while (end == MarkingChildEnd::ends_at_once && !is_zombie(child)) ::usleep(1000);
  return MarkingChild{child, name};
}

}  // namespace kerbonix::testing
