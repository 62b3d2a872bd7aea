#include "platform/process_mark.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "platform/process_tag.hpp"

namespace kerbonix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkFilePrefix = "kerbonix.db.process-";
constexpr std::size_t kRandomDigits = 32;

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

// The mark's file opened for the test only; none when it is gone.
Result<std::optional<LockedFile>> open_mark(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) return std::optional<LockedFile>(LockedFile(fd));
  if (errno == ENOENT) return std::optional<LockedFile>();
  return fail(os_error(errno));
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

Result<bool> process_mark_held(const fs::path& folder, std::string_view name) {
  if (!is_process_mark_name(name)) return fail(ErrorKind::invalid_input, fmt::format("\"{}\" names no mark", name));
  auto opened = TRY(open_mark(mark_file(folder, name)));
  if (!opened) return false;
  return lock_held(opened->fd());
}

Result<std::vector<std::string>> marks_left(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.starts_with(kMarkFilePrefix)) continue;
    const std::string name = file.substr(kMarkFilePrefix.size());
    if (!is_process_mark_name(name)) continue;
    auto opened = TRY(open_mark(it->path()));
    if (!opened) continue;  // cleared meanwhile
    if (!TRY(lock_held(opened->fd()))) left.push_back(name);
  }
  if (ec) return fail(ec.message());
  std::sort(left.begin(), left.end());
  return left;
}

void remove_marks(const fs::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!is_process_mark_name(name)) continue;
    const fs::path file = mark_file(folder, name);
    auto opened = open_mark(file);
    if (!opened) {
      log_warn("The mark {} was left: {}", file.string(), opened.error().message);
      continue;
    }
    if (!*opened) continue;
    // Taken exclusive for the removal, so a mark whose process holds it stays.
    if (::flock((*opened)->fd(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      log_warn("The mark {} was left: {}", file.string(), os_error(errno));
    }
  }
}

}  // namespace kerbonix::platform
