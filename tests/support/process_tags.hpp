#pragma once
// The tag a running process names itself by (platform/process_tag), read for
// another process: its pid and its start in clock ticks after boot. And
// whether a process is a zombie (ended, not yet waited for).

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kerbonix::testing {

inline std::string running_process_tag(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start
  return std::to_string(pid) + "-" + field;
}

// Whether the process `pid` has ended and waits for its parent: state Z.
inline bool is_zombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && line.substr(name_end + 2, 1) == "Z";
}

}  // namespace kerbonix::testing
