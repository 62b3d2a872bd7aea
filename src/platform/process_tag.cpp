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
// parentheses) and some fifty numbers; one read takes it whole. A status file
// is some fifty short lines.
constexpr std::size_t kStatReadBytes = 1024;
constexpr std::size_t kStatusReadBytes = 4096;
// How far up its parents a process looks for one in the PID namespace of the
// /proc it reads; a chain of processes is never that long.
constexpr int kParentsLookedAt = 64;

template <class T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "/proc/<pid>/<what>" into `path`; false when it does not fit.
template <std::size_t N>
bool proc_path(char (&path)[N], std::string_view pid, std::string_view what) {
  const auto written = fmt::format_to_n(path, N - 1, "/proc/{}/{}", pid, what);
  if (written.size >= N) return false;
  *written.out = '\0';
  return true;
}

// One read of the /proc file `what` of `pid` into `buffer`: what was read, or
// none. Read directly: a start looks up the tag of every mark left beside it,
// and most name no process, whose lookup is then one failed open.
template <std::size_t N>
std::optional<std::string_view> read_proc_file(std::string_view pid, std::string_view what, char (&buffer)[N]) {
  char path[48];
  if (!proc_path(path, pid, what)) return std::nullopt;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ssize_t read = 0;
  do {
    read = ::read(fd, buffer, N);
  } while (read < 0 && errno == EINTR);
  ::close(fd);
  if (read <= 0) return std::nullopt;
  return std::string_view(buffer, static_cast<std::size_t>(read));
}

// What /proc says of a process: its pid there (field 1 of its stat line, as
// the PID namespace of that /proc numbers it), its state letter (field 3),
// its parent (field 4, numbered the same way) and its start in clock ticks
// after boot (field 22), the last three counted after the name in
// parentheses, which may hold spaces and ')'.
struct ProcStat {
  std::int32_t pid = 0;
  char state = '?';
  std::int32_t parent = 0;
  std::uint64_t start_ticks = 0;
};

std::optional<ProcStat> proc_stat(std::string_view pid) {
  char buffer[kStatReadBytes];
  const auto line = read_proc_file(pid, "stat", buffer);
  if (!line) return std::nullopt;
  const auto name_end = line->rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  ProcStat stat;
  const auto own = whole_number<std::int32_t>(line->substr(0, line->find(' ')));
  if (!own) return std::nullopt;
  stat.pid = *own;
  std::string_view rest = line->substr(name_end + 1);
  const auto next_field = [&rest] {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view field = rest.substr(0, rest.find_first_of(" \n"));
    rest.remove_prefix(field.size());
    return field;
  };
  const std::string_view state = next_field();
  if (state.empty()) return std::nullopt;
  stat.state = state.front();
  const auto parent = whole_number<std::int32_t>(next_field());
  if (!parent) return std::nullopt;
  stat.parent = *parent;
  constexpr int kFieldsBeforeStart = 17;  // pgrp (field 5) to itrealvalue (field 21)
  for (int field = 0; field < kFieldsBeforeStart; ++field) next_field();
  const auto ticks = whole_number<std::uint64_t>(next_field());
  if (!ticks) return std::nullopt;
  stat.start_ticks = *ticks;
  return stat;
}

// How many PID namespaces give `pid` a pid, from that of the /proc read down
// to the process's own (the entries of its status's NSpid line): 1 when the
// process runs in the namespace of that /proc. None where the kernel does not
// say.
std::optional<std::size_t> namespaces_giving_a_pid(std::string_view pid) {
  char buffer[kStatusReadBytes];
  const auto status = read_proc_file(pid, "status", buffer);
  if (!status) return std::nullopt;
  constexpr std::string_view kLine = "\nNSpid:";
  const auto at = status->find(kLine);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = status->substr(at + kLine.size());
  line = line.substr(0, line.find('\n'));
  std::size_t entries = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    if (!whole_number<std::int32_t>(line.substr(start, end - start))) return std::nullopt;
    ++entries;
    i = end;
  }
  if (entries == 0) return std::nullopt;
  return entries;
}

// The kernel's name of the PID namespace of `pid` ("pid:[<inode>]"); none
// where it can't be read (another user's process, one that ended).
std::optional<std::string> namespace_link(std::string_view pid) {
  char path[48];
  if (!proc_path(path, pid, "ns/pid")) return std::nullopt;
  char buffer[64];
  const ssize_t length = ::readlink(path, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(length));
  if (!text.starts_with("pid:[") || !text.ends_with(']')) return std::nullopt;
  return text;
}

// The PID namespace of the /proc this process reads, named by a process that
// runs in it: `pid`, if its status says so and its name can be read while it
// is the same process throughout.
std::optional<std::string> namespace_of_proc_through(std::int32_t pid) {
  const std::string text = std::to_string(pid);
  const auto before = proc_stat(text);
  if (!before || namespaces_giving_a_pid(text) != 1) return std::nullopt;
  auto link = namespace_link(text);
  const auto after = proc_stat(text);
  if (!after || after->start_ticks != before->start_ticks) return std::nullopt;
  return link;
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
    // Both numbers from one entry of the /proc this process reads, which
    // every lookup of the tag reads too: in a PID namespace of its own that
    // sees another namespace's /proc (a sandbox that mounted none of its
    // own), getpid() numbers another process there.
    std::string text = [this] {
      if (const auto stat = proc_stat("self")) return fmt::format("{}-{}", stat->pid, stat->start_ticks);
      return fmt::format("{}-0", pid);
    }();
  };
  static Tag tag;
  // A child forked after the tag was read is a process of its own, with one
  // thread, until it starts more.
  if (tag.pid != ::getpid()) tag = Tag{};
  return tag.text;
}

namespace {

std::optional<std::string> read_tag_namespace() {
  auto own = namespace_link("self");
  const auto levels = namespaces_giving_a_pid("self");
  if (!levels || *levels <= 1) return own;
  // The /proc read is that of a namespace above this process's own: its
  // name is read through a process there, a parent most likely (the program
  // that made the sandbox), else its first process.
  const auto self = proc_stat("self");
  std::int32_t pid = self ? self->parent : 0;
  for (int step = 0; pid > 0 && step < kParentsLookedAt; ++step) {
    if (auto name = namespace_of_proc_through(pid)) return name;
    const auto parent = proc_stat(std::to_string(pid));
    if (!parent) break;
    pid = parent->parent;
  }
  if (auto name = namespace_of_proc_through(1)) return name;
  // None can be read (all another user's): named by where it stands from this
  // process's own, which only a process of the same namespace, reading the
  // same /proc, names alike.
  if (!own) return std::nullopt;
  return fmt::format("{}^{}", *own, *levels - 1);
}

}  // namespace

const std::optional<std::string>& current_tag_namespace() {
  struct Space {
    pid_t pid = ::getpid();
    std::optional<std::string> name = read_tag_namespace();
  };
  static Space space;
  // Read again in a child forked after it was read: that child may run in a
  // namespace its parent made.
  if (space.pid != ::getpid()) space = Space{};
  return space.name;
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
