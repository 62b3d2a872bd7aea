#pragma once
// Files read on the user's behalf, and whole text files written.
//
// A path the user hands us may name anything: a named pipe whose open never
// returns, a device that never ends (/dev/zero), a folder, or a file far
// larger than anything we would read from it. Every such read goes through
// RegularFile: the open never blocks, the descriptor is checked to be a
// regular file, and no more than a stated number of bytes is read.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {

// What a file that is no regular file is, for a message: "a folder", "a named
// pipe", "a device", "a socket", "a symbolic link" (from lstat's mode), else
// "not a plain file".
std::string_view file_kind_text(mode_t mode);

struct FileReadError {
  enum class Kind {
    cannot_open,  // the operating system refused the open; `message` is its text
    not_a_file,   // a folder, pipe, device or socket; `message` is a full sentence
    too_large,    // past the stated limit; `message` is a full sentence
    cannot_read,  // a read failed; `message` is the operating system's text
  };
  Kind kind;
  std::string message;

  // A folder, device or file past the limit is a path that can't be used;
  // the rest is the operating system's refusal.
  operator Error() const {  // NOLINT: passes along as an Error
    const bool unusable = kind == Kind::not_a_file || kind == Kind::too_large;
    return Error(unusable ? ErrorKind::invalid_input : ErrorKind::internal, message);
  }
};

inline const std::string& error_message(const FileReadError& error) { return error.message; }
inline std::string error_message(FileReadError&& error) { return std::move(error.message); }

template <class T>
using FileRead = std::expected<T, FileReadError>;

// What a read is for, so a refusal can say so: `what` names the kind of file
// in the plural ("photos", "template files").
struct FileReadLimit {
  std::uint64_t max_bytes;
  std::string_view what;
};

// An open regular file, read with pread (several threads may read one at
// once) and closed with the object.
class RegularFile {
 public:
  // Opens without blocking and without following a final symbolic link when
  // `follow_links` is false; refuses anything but a regular file, and a file
  // larger than `limit.max_bytes` at the time of the open.
  static FileRead<RegularFile> open(const std::filesystem::path& path, const FileReadLimit& limit,
                                    bool follow_links = true);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // The size when the file was opened.
  std::uint64_t size() const { return size_; }
  // Up to out.size() bytes at `offset`; fewer only at the end of the file.
  FileRead<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The whole file, refused when it is not a regular file or holds more than
// `limit.max_bytes` (counted while reading, whatever its size said).
FileRead<std::string> read_regular_file(const std::filesystem::path& path, const FileReadLimit& limit,
                                        bool follow_links = true);

// At most the first `count` bytes of a regular file of any size.
FileRead<std::string> read_regular_file_head(const std::filesystem::path& path, std::size_t count);

// The whole file as text, through read_regular_file; bytes that are not
// UTF-8 fail.
Result<std::string> read_text_file(const std::filesystem::path& path, const FileReadLimit& limit);

// Creates the file or replaces its whole content with `text`. Missing folders
// are not made. Anything but a regular file standing at the path (a pipe, a
// device, a folder) is refused at once, untouched, as invalid input with a
// sentence naming `what` is written ("template exports").
Result<void> write_text_file(const std::filesystem::path& path, std::string_view text, std::string_view what);

}  // namespace kerbonix::platform
