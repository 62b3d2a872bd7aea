#include "platform/process_tag.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>


namespace kerbonix::platform {

namespace {

// A stat line is one short line: the pid, the name (16 bytes at most, in
// parentheses) and some fifty numbers; one read takes it whole.
constexpr std::size_t kStatReadBytes = 1024;

template <class T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What /proc says of a process: its state letter (field 3 of its stat line)
// and its start in clock ticks after boot (field 22), both counted after the
// name in parentheses, which may hold spaces and ')'.
struct ProcStat {
  char state = '?';
  std::uint64_t start_ticks = 0;
};

std::optional<ProcStat> proc_stat(std::string_view pid) {
  // Read directly: a start looks up the tag of every mark left beside it, and
  // most name no process, whose lookup is then one failed open.
  char path[40];
  const auto written = fmt::format_to_n(path, sizeof path - 1, "/proc/{}/stat", pid);
  if (written.size >= sizeof path) return std::nullopt;
  *written.out = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  char buffer[kStatReadBytes];
  ssize_t read = 0;
  do {
    read = ::read(fd, buffer, sizeof buffer);
  } while (read < 0 && errno == EINTR);
  ::close(fd);
  if (read <= 0) return std::nullopt;
  const std::string_view line(buffer, static_cast<std::size_t>(read));
  const auto name_end = line.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(name_end + 1);
  ProcStat stat;
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty()) return std::nullopt;
  stat.state = rest.front();
  constexpr int kFieldsBeforeStart = 19;  // state (field 3) to itrealvalue (field 21)
  for (int field = 0; field < kFieldsBeforeStart; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  }
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const auto ticks = whole_number<std::uint64_t>(rest.substr(0, rest.find_first_of(" \n")));
  if (!ticks) return std::nullopt;
  stat.start_ticks = *ticks;
  return stat;
}

struct ParsedTag {
  std::int32_t pid = 0;
  std::uint64_t ticks = 0;
};

std::optional<ParsedTag> parse_tag(std::string_view tag) {
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = whole_number<std::int32_t>(tag.substr(0, dash));
  const auto ticks = whole_number<std::uint64_t>(tag.substr(dash + 1));
  if (!pid || *pid <= 0 || !ticks) return std::nullopt;
  return ParsedTag{*pid, *ticks};
}

bool seen_running_now(const ParsedTag& tag) {
  const auto stat = proc_stat(std::to_string(tag.pid));
  // A zombie (Z) or a process being torn down (X) has ended: only its entry
  // in the process table waits for its parent.
  return stat && stat->start_ticks == tag.ticks && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace

const std::string& current_process_tag() {
  struct Tag {
    pid_t pid = ::getpid();
    std::string text = [this] {
      const auto stat = proc_stat(std::to_string(pid));
      return fmt::format("{}-{}", pid, stat ? stat->start_ticks : 0);
    }();
  };
  static Tag tag;
  // A child forked after the tag was read is a process of its own, with one
  // thread, until it starts more.
  if (tag.pid != ::getpid()) tag = Tag{};
  return tag.text;
}

ProcessList ProcessList::now() {
  ProcessList list;
  DIR* proc = ::opendir("/proc");
  if (!proc) return list;
  std::vector<std::int32_t> pids;
  while (const dirent* entry = ::readdir(proc)) {
    if (const auto pid = whole_number<std::int32_t>(entry->d_name)) pids.push_back(*pid);
  }
  ::closedir(proc);
  std::ranges::sort(pids);
  list.pids_ = std::move(pids);
  return list;
}

bool ProcessList::seen_running(std::string_view tag) const {
  const auto parsed = parse_tag(tag);
  if (!parsed) return false;
  if (pids_ && !std::ranges::binary_search(*pids_, parsed->pid)) return false;
  return seen_running_now(*parsed);
}

std::optional<bool> tagged_process_runs(std::string_view tag) {
  const auto parsed = parse_tag(tag);
  if (!parsed) return std::nullopt;
  if (!proc_stat("self")) return true;
  return seen_running_now(*parsed);
}

}  // namespace kerbonix::platform
