#include "platform/text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <fmt/format.h>
#include <system_error>
#include <utility>

#include "core/utf8_text.hpp"

namespace kerbonix::platform {

std::string_view file_kind_text(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a plain file";
}

namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

FileReadError os_failure(FileReadError::Kind kind, int error) { return {kind, os_error_text(error)}; }

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MB", bytes / kMiB);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

FileReadError not_a_file(const std::filesystem::path& path, mode_t mode, std::string_view what) {
  return {FileReadError::Kind::not_a_file,
          fmt::format("{} is {}, not a regular file, so Kerbonix did not read it; only regular files are read as {}. "
                      "Use a regular file instead.",
                      path.string(), file_kind_text(mode), what)};
}

Error not_a_file_to_write(const std::filesystem::path& path, mode_t mode, std::string_view what) {
  return Error(ErrorKind::invalid_input,
               fmt::format("{} is {}, not a regular file, so Kerbonix did not write to it; {} are written to regular "
                           "files only. Choose another file name.",
                           path.string(), file_kind_text(mode), what));
}

FileReadError too_large(const std::filesystem::path& path, const FileReadLimit& limit) {
  return {FileReadError::Kind::too_large,
          fmt::format("{} is larger than {}, the limit for {}, so Kerbonix did not read it. Use a smaller file.",
                      path.string(), size_text(limit.max_bytes), limit.what)};
}

// Reads from the descriptor into `out` until it is full or the file ends.
FileRead<std::size_t> read_fully(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(FileReadError::Kind::cannot_read, errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Reads from the start until the file ends, failing once more than `max`
// bytes have come (a file may grow after its size was taken).
FileRead<std::string> read_up_to(const RegularFile& file, std::uint64_t max, bool refuse_more,
                                 const std::filesystem::path& path, const FileReadLimit& limit) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(file.size(), max)));
  std::uint8_t block[65536];
  for (;;) {
    const std::uint64_t room = max - bytes.size();
    // One byte past the limit tells a file that ends exactly there from a longer one.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, room + (refuse_more ? 1 : 0)));
    if (want == 0) break;
    const std::size_t n = TRY(file.read_at(bytes.size(), std::span<std::uint8_t>(block, want)));
    if (n == 0) break;
    if (refuse_more && n > room) return std::unexpected(too_large(path, limit));
    bytes.append(reinterpret_cast<const char*>(block), n);
  }
  return bytes;
}

}  // namespace

FileRead<RegularFile> RegularFile::open(const std::filesystem::path& path, const FileReadLimit& limit,
                                        bool follow_links) {
  // O_NONBLOCK: opening a named pipe for reading waits for a writer, which may
  // never come; with it the open returns at once and fstat says what it is.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    // Some kinds can't be opened at all (a socket: ENXIO; a link under
    // O_NOFOLLOW: ELOOP); say what the path names instead.
    struct stat st{};
    const int found = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (found == 0 && !S_ISREG(st.st_mode)) return std::unexpected(not_a_file(path, st.st_mode, limit.what));
    return std::unexpected(os_failure(FileReadError::Kind::cannot_open, error));
  }
  RegularFile file(fd, 0);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_failure(FileReadError::Kind::cannot_open, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_file(path, st.st_mode, limit.what));
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  if (file.size_ > limit.max_bytes) return std::unexpected(too_large(path, limit));
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

FileRead<std::size_t> RegularFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  return read_fully(fd_, offset, out);
}

FileRead<std::string> read_regular_file(const std::filesystem::path& path, const FileReadLimit& limit,
                                        bool follow_links) {
  const RegularFile file = TRY(RegularFile::open(path, limit, follow_links));
  return read_up_to(file, limit.max_bytes, true, path, limit);
}

FileRead<std::string> read_regular_file_head(const std::filesystem::path& path, std::size_t count) {
  const FileReadLimit any_size{std::numeric_limits<std::uint64_t>::max(), "files"};
  const RegularFile file = TRY(RegularFile::open(path, any_size));
  return read_up_to(file, count, false, path, any_size);
}

Result<std::string> read_text_file(const std::filesystem::path& path, const FileReadLimit& limit) {
  std::string text = TRY(read_regular_file(path, limit));
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<void> write_text_file(const std::filesystem::path& path, std::string_view text, std::string_view what) {
  // Not cut at the open: a device or pipe standing at the path is refused
  // before anything is done to it. O_NONBLOCK: opening a named pipe for
  // writing waits for a reader, which may never come.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    const int error = errno;
    // A pipe without a reader (ENXIO), a folder (EISDIR): say what the path names.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(not_a_file_to_write(path, st.st_mode, what));
    return fail(os_error_text(error));
  }
  const auto close_with = [fd](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return close_with(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_a_file_to_write(path, st.st_mode, what));
  }
  if (::ftruncate(fd, 0) != 0) return close_with(os_error_text(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return close_with(os_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace kerbonix::platform
