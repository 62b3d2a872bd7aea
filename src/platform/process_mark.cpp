#include "platform/process_mark.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <locale>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "platform/process_tag.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkFilePrefix = "kerbonix.db.process-";
constexpr std::size_t kRandomDigits = 32;
// What is read of a boot id from the kernel: its 36 characters and the
// newline, with room to spare.
constexpr std::size_t kBootReadBytes = 64;
// What is read of a mark: its boot line and its PID namespace line
// ("pid:[<inode>]"), with room to spare; a mark file is never read further.
constexpr std::size_t kMarkReadBytes = 128;

std::string os_error(int error) { return std::system_category().message(error); }

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether some process holds the lock of the open mark `fd`: a shared lock is
// refused only while an exclusive one is held. Taken and let go at once.
Result<bool> lock_held(int fd) {
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return true;
    return fail(os_error(errno));
  }
  ::flock(fd, LOCK_UN);
  return false;
}

// An entry named like a mark, looked at without following it: only a regular
// file is opened, and never so that the open waits (a FIFO put there would
// wait for a writer without end).
struct Look {
  enum class Kind { gone, mark_file, other_entry, unopenable } kind = Kind::gone;
  LockedFile file;      // open, for a mark file
  bool folder = false;  // an other entry that is a folder
  std::string what;     // an other entry: what it is; unopenable: why
};

Look look_at(const fs::path& file) {
  Look look;
  struct stat entry {};
  if (::lstat(file.c_str(), &entry) != 0) {
    if (errno != ENOENT) look = Look{.kind = Look::Kind::unopenable, .what = os_error(errno)};
    return look;
  }
  if (!S_ISREG(entry.st_mode)) {
    return Look{.kind = Look::Kind::other_entry, .folder = S_ISDIR(entry.st_mode),
                .what = std::string(file_kind_text(entry.st_mode))};
  }
  // Replaced by something else since the look, the open still neither
  // follows nor waits, and the second look tells.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return look;
    if (errno == ELOOP) return Look{.kind = Look::Kind::other_entry, .what = "a symbolic link"};
    return Look{.kind = Look::Kind::unopenable, .what = os_error(errno)};
  }
  LockedFile opened(fd);
  struct stat now {};
  if (::fstat(fd, &now) != 0) return Look{.kind = Look::Kind::unopenable, .what = os_error(errno)};
  if (!S_ISREG(now.st_mode)) {
    return Look{.kind = Look::Kind::other_entry, .folder = S_ISDIR(now.st_mode),
                .what = std::string(file_kind_text(now.st_mode))};
  }
  return Look{.kind = Look::Kind::mark_file, .file = std::move(opened)};
}

// The boot id on the first line of `text`, as its 32 digits; none when the
// line holds none (an empty mark, or one whose write was cut short).
std::optional<std::string> boot_in(std::string_view text) {
  return common::uuid_simple_text(text.substr(0, text.find('\n')));
}

// Whether `line` names a PID namespace as current_tag_namespace does: "pid:[",
// the namespace's inode number, "]", and where the namespace is named by
// where it stands from another, "^" and the number of levels above it.
bool namespace_line(std::string_view line) {
  if (const auto above = line.rfind('^'); above != std::string_view::npos) {
    if (!digits(line.substr(above + 1))) return false;
    line = line.substr(0, above);
  }
  return line.size() > 6 && line.starts_with("pid:[") && line.ends_with(']') &&
         digits(line.substr(5, line.size() - 6));
}

// The kernel's boot id line; none where it can't be read, and then no mark
// records a boot.
const std::optional<std::string>& current_boot_line() {
  static const std::optional<std::string> line = []() -> std::optional<std::string> {
    auto text = read_regular_file_head("/proc/sys/kernel/random/boot_id", kBootReadBytes);
    if (!text) return std::nullopt;
    std::string first = text->substr(0, text->find('\n'));
    if (!boot_in(first)) return std::nullopt;
    return first + '\n';
  }();
  return line;
}

// The PID namespace this process's tag is read in; none where it can't be
// read, and then no mark records one.
const std::string* current_namespace() {
  const auto& space = current_tag_namespace();
  return space && namespace_line(*space) ? &*space : nullptr;
}

// What a mark holds: the boot line, then the PID namespace line. A mark made
// where the boot can't be read holds an empty first line.
std::string current_mark_text() {
  std::string text = current_boot_line().value_or(std::string());
  if (const std::string* space = current_namespace()) {
    if (text.empty()) text = "\n";
    text += *space + '\n';
  }
  return text;
}

// Where a free mark was made, as far as it says.
enum class Made {
  another_boot,       // it records a boot other than this one
  another_namespace,  // not another boot, and it records another PID namespace
  here,               // this boot, and this namespace or none recorded (an earlier build's)
  unknown,            // no boot recorded, or this boot can't be read
};

// Where the open mark `fd` was made, read from its first two lines.
Made where_made(int fd) {
  char buffer[kMarkReadBytes];
  ssize_t read = 0;
  do {
    read = ::pread(fd, buffer, sizeof buffer, 0);
  } while (read < 0 && errno == EINTR);
  const std::string_view text(buffer, read > 0 ? static_cast<std::size_t>(read) : 0);
  const auto recorded = boot_in(text);
  const auto& current = current_boot_line();
  const std::optional<std::string> this_boot = current ? boot_in(*current) : std::nullopt;
  if (recorded && this_boot && *recorded != *this_boot) return Made::another_boot;
  std::string_view second;
  if (const auto end = text.find('\n'); end != std::string_view::npos) {
    second = text.substr(end + 1);
    second = second.substr(0, second.find('\n'));
  }
  const std::string* space = current_namespace();
  if (namespace_line(second) && space && second != *space) return Made::another_namespace;
  return recorded && this_boot ? Made::here : Made::unknown;
}

// Whether the free mark `name`, open as `fd`, shows that another process of
// the program runs: a mark made in this boot and this PID namespace (a copy
// of a running process's mark, as a restore or a sync tool makes one) whose
// tag names a process /proc shows running, not this one (`own_tag`). The tag
// is looked up first, in `running` (read once, when the first free mark is
// found), so the mark of a process that has ended is not read at all.
bool shows_another_running(std::string_view name, int fd, std::string_view own_tag,
                           std::optional<ProcessList>& running) {
  const std::string_view tag = name.substr(0, name.find('-', name.find('-') + 1));
  if (tag == own_tag) return false;
  if (!running) running = ProcessList::now();
  return running->seen_running(tag) && where_made(fd) == Made::here;
}

fs::path mark_file(const fs::path& folder, std::string_view name) {
  return folder / (std::string(kMarkFilePrefix) + std::string(name));
}

}  // namespace

bool is_process_mark_name(std::string_view name) {
  const auto first = name.find('-');
  if (first == std::string_view::npos || !digits(name.substr(0, first))) return false;
  const auto second = name.find('-', first + 1);
  if (second == std::string_view::npos || !digits(name.substr(first + 1, second - first - 1))) return false;
  const std::string_view random = name.substr(second + 1);
  return random.size() == kRandomDigits && lower_hex(random);
}

Result<ProcessMark> ProcessMark::create(const fs::path& folder) {
  std::string name = fmt::format("{}-{}", current_process_tag(), common::strip_dashes(common::new_uuid_v4()));
  fs::path file = mark_file(folder, name);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error(errno));
  LockedFile locked(fd);
  // Nobody else knows the name yet: the lock is there at once.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::unlink(file.c_str());
    return fail(os_error(error));
  }
  // Written under the lock, so whoever reads it finds the mark held until the
  // line is whole. A write that fails or is cut short leaves a mark that
  // records no boot, which is judged by its tag: a mark still.
  {
    const std::string text = current_mark_text();
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return ProcessMark(std::move(file), std::move(name), std::move(locked));
}

void ProcessMark::clear() {
  if (locked_.fd() < 0) return;
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    log_warn("The mark {} of this process could not be removed: {}. The next start tidies as after a crash.",
             file_.string(), os_error(errno));
  }
  locked_ = LockedFile();
}

Result<MarkState> process_mark_held(const fs::path& folder, std::string_view name) {
  if (!is_process_mark_name(name)) return fail(ErrorKind::invalid_input, fmt::format("\"{}\" names no mark", name));
  Look look = look_at(mark_file(folder, name));
  switch (look.kind) {
    case Look::Kind::gone:
      return MarkState::gone;
    case Look::Kind::mark_file: {
      if (TRY(lock_held(look.file.fd()))) return MarkState::held;
      // A copy keeps the boot and the namespace it was made in; only a mark
      // of another boot is sure to have ended.
      switch (where_made(look.file.fd())) {
        case Made::another_boot:
          return MarkState::free_from_another_boot;
        case Made::another_namespace:
          return MarkState::free_from_another_namespace;
        case Made::here:
        case Made::unknown:
          break;
      }
      return MarkState::free;
    }
    case Look::Kind::other_entry:
      return fail(fmt::format("it is {}, not a mark file", look.what));
    case Look::Kind::unopenable:
      break;
  }
  return fail(std::move(look.what));
}

Result<MarksFound> read_marks(const fs::path& folder) {
  MarksFound found;
  const std::string& own_tag = current_process_tag();
  std::optional<ProcessList> running;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.starts_with(kMarkFilePrefix)) continue;
    std::string name = file.substr(kMarkFilePrefix.size());
    if (!is_process_mark_name(name)) continue;
    const Look look = look_at(it->path());
    if (look.kind == Look::Kind::gone) continue;  // cleared meanwhile
    // A lock that can't be tested is taken as free, and such a mark is judged
    // by its tag as any free one.
    if (look.kind == Look::Kind::mark_file &&
        (lock_held(look.file.fd()).value_or(false) ||
         shows_another_running(name, look.file.fd(), own_tag, running))) {
      return MarksFound{.running = std::move(name), .left = {}};
    }
    found.left.push_back(EntryLeft{.name = std::move(name), .may_be_mark = look.kind != Look::Kind::other_entry});
  }
  if (ec) return fail(ec.message());
  std::ranges::sort(found.left, {}, &EntryLeft::name);
  return found;
}

namespace {

// How many entries a line of standard error names; the rest are counted.
constexpr std::size_t kNamedInALine = 5;

struct ThousandsApart : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

std::string counted(std::size_t count) {
  return fmt::format(std::locale(std::locale::classic(), new ThousandsApart), "{:L}", count);
}

// The first few of `entries` ("<file> (<what>)") in name order, and how many
// more there are: ten thousand odd entries still make a short line.
std::string first_few(std::vector<std::string> entries) {
  std::ranges::sort(entries);
  const auto shown = static_cast<std::ptrdiff_t>(std::min(entries.size(), kNamedInALine));
  std::string text = fmt::format("{}", fmt::join(entries.begin(), entries.begin() + shown, "; "));
  if (entries.size() > kNamedInALine) text += fmt::format(" and {} more", counted(entries.size() - kNamedInALine));
  return text;
}

}  // namespace

std::vector<std::string> remove_marks(const fs::path& folder, const std::vector<std::string>& names,
                                      const std::set<std::string>& named_before) {
  struct Left {
    fs::path file;
    std::string why;
  };
  std::vector<std::string> no_mark_files;
  std::vector<std::string> stayed;
  std::vector<Left> to_name;
  for (const std::string& name : names) {
    if (!is_process_mark_name(name)) continue;
    const fs::path file = mark_file(folder, name);
    const Look look = look_at(file);
    int removed = 0;
    switch (look.kind) {
      case Look::Kind::gone:
        continue;
      case Look::Kind::mark_file:
        // Taken exclusive for the removal, so a mark whose process holds it stays.
        if (::flock(look.file.fd(), LOCK_EX | LOCK_NB) != 0) continue;
        removed = ::unlink(file.c_str());
        break;
      case Look::Kind::other_entry:
        removed = look.folder ? ::rmdir(file.c_str()) : ::unlink(file.c_str());
        if (removed == 0) no_mark_files.push_back(fmt::format("{} ({})", file.filename().string(), look.what));
        break;
      case Look::Kind::unopenable:
        removed = ::unlink(file.c_str());
        if (removed == 0) {
          no_mark_files.push_back(fmt::format("{} (a file that could not be opened: {})", file.filename().string(),
                                              look.what));
        }
        break;
    }
    if (removed == 0 || errno == ENOENT) continue;
    const int error = errno;
    stayed.push_back(name);
    if (!named_before.contains(name)) to_name.push_back(Left{file, os_error(error)});
  }
  if (!no_mark_files.empty()) {
    log_warn("Removed from the data folder {} named like a process's mark but no mark a process keeps: {}.",
             no_mark_files.size() == 1 ? "an entry" : "entries", first_few(std::move(no_mark_files)));
  }
  if (to_name.size() == 1) {
    log_warn("The mark {} was left: {}. Remove it by hand while Kerbonix is closed.", to_name[0].file.string(),
             to_name[0].why);
  } else if (!to_name.empty()) {
    std::vector<std::string> described;
    for (const Left& left : to_name) {
      described.push_back(fmt::format("{} ({})", left.file.filename().string(), left.why));
    }
    log_warn("{} entries named like a process's mark were left in {}: {}. Remove them by hand while Kerbonix is "
             "closed.",
             counted(to_name.size()), folder.string(), first_few(std::move(described)));
  }
  return stayed;
}

}  // namespace kerbonix::platform
