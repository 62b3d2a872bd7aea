/*
 * Installs a downloaded update by building the new program folder beside the installed one and
 * then swapping the two by renames. The archive is unpacked entry by entry under limits on count
 * and size, and the result must hold an executable program file and the expected version before
 * the installed folder is touched. A failure up to that point removes the fresh folder and leaves
 * the installation as it was. The swap moves the old folder aside first and puts it back if the
 * new one can't take its place; the old folder is deleted only after the swap succeeded.
 */
#include "platform/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "platform/archive_text.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::platform {

namespace fs = std::filesystem;

namespace update_install_detail {

// What a refusal says when the archive library gave no reason of its own.
constexpr std::string_view kNoArchiveReason = "its data ends early or can't be read";

// Marks a refusal of the input (a bad archive, an unsuitable install folder) as invalid_input;
// failed system calls mostly go through fail() with plain text instead.
Error refused(std::string message) { return Error(ErrorKind::invalid_input, std::move(message)); }

// The folder itself, absolute and without a trailing separator.
fs::path clean_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  if (ec) p = dir;
  p = p.lexically_normal();
  // A normalized "/opt/app/" still ends in an empty file name, and its parent path is "/opt/app".
  // Without this step free_sibling_path would append its suffix after the slash and name something
  // inside the folder instead of beside it.
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  return p;
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Closes the descriptor on every return path. A negative value is accepted, so the result of open
// can be wrapped first and checked afterwards.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The entry's path as relative components, or nothing when it names an
// absolute path or steps up with "..". "./" and empty components are dropped.
std::optional<fs::path> safe_relative_path(std::string_view name) {
  // Traced: "./bin//app/" gives "bin/app", "bin/../app" gives nothing, and "./" gives an empty
  // path, which the caller takes as the target folder itself.
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

// A link target that stays inside the folder however the links resolve:
// relative, and never stepping up.
bool is_inner_link_target(std::string_view target) {
  // Components are compared whole, so "lib..so" passes, while "lib/../app" is refused even though
  // it would end up inside.
  if (target.empty() || target.front() == '/') return false;
  while (!target.empty()) {
    const auto slash = target.find('/');
    if (target.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

std::string system_text(int error) { return std::strerror(error); }

// Makes each level in turn, so "share/icons" first makes "share". An existing folder is expected:
// the parents are requested again for each entry below them.
Result<void> make_dirs(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& part : relative) {
    at /= part;
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(fmt::format("The update could not make the folder {}: {}.", at.string(), system_text(errno)));
    }
  }
  return {};
}

// Writes the current entry's data to a new file. `total` runs on across all entries of the
// archive, so the size limit holds for the whole unpacked content, counted from the bytes that
// really come out rather than from sizes the headers state.
Result<void> write_entry_file(struct archive* a, const fs::path& path, mode_t mode, std::uint64_t& total) {
  // Owner read and write always, the execute bits as packed; never set-id,
  // sticky or writable by others.
  const mode_t file_mode = (mode & 0755) | 0600;
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first. A packed
  // mode of 0444 becomes 0644 here, and 04777 becomes 0755.
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
  if (out.fd < 0) {
    if (errno == EEXIST) return fail(refused("The update archive names one file twice; it can't be installed."));
    return fail(fmt::format("The update could not write {}: {}.", path.string(), system_text(errno)));
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) {
      return fail(refused(fmt::format("The update archive is damaged: {}", archive_error_text(a, kNoArchiveReason))));
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Checked before the block is written, so the block that crosses the limit never reaches the
    // disk.
    if (total > kUpdateUnpackedMaxBytes) {
      return fail(refused(fmt::format("The update archive unpacks to more than {} MiB; it can't be installed.",
                                      kUpdateUnpackedMaxBytes >> 20)));
    }
    std::size_t written = 0;
    // write may take only part of the block; the loop goes on from where it stopped and repeats a
    // call interrupted by a signal.
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t n = ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(got) - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(fmt::format("The update could not write {}: {}.", path.string(), system_text(errno)));
      written += static_cast<std::size_t>(n);
    }
  }
  // The files must be on disk before the swap makes them the program.
  if (::fsync(out.fd) != 0) return fail(fmt::format("The update could not write {}: {}.", path.string(), system_text(errno)));
  ::fchmod(out.fd, file_mode);  // the umask may have taken bits away
  return {};
}

// Each entry passes the checks on count, path and hard links before anything is made for it. On
// failure, what was already unpacked stays; unpack_update_archive removes it.
Result<void> unpack_entries(const fs::path& archive_path, const fs::path& target) {
  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return fail("The update could not start the archive reader.");
  // Only the gzip filter and the tar format are registered, so libarchive does not recognize other
  // formats such as zip.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return fail(refused(fmt::format("The update archive is not a .tar.gz archive: {}",
                                    archive_error_text(a.get(), kNoArchiveReason))));
  }
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Strict on purpose of the result: a mere warning from libarchive is not ARCHIVE_OK either and
    // ends the install.
    if (rc != ARCHIVE_OK) {
      return fail(refused(
          fmt::format("The update archive is damaged: {}", archive_error_text(a.get(), kNoArchiveReason))));
    }
    // Counts folders, links and the "./" entry too. Exactly kUpdateMaxEntries entries pass; the
    // next one is refused.
    if (++entries > kUpdateMaxEntries) {
      return fail(refused(fmt::format("The update archive holds more than {} entries; it can't be installed.",
                                      kUpdateMaxEntries)));
    }
    const char* raw_name = archive_entry_pathname(entry);
    // A missing name becomes an empty one, which safe_relative_path turns down.
    const std::string name = raw_name ? raw_name : "";
    const auto relative = safe_relative_path(name);
    if (!relative) {
      return fail(refused(fmt::format(
          "The update archive names a path outside its folder (\"{}\"); it can't be installed.", name.substr(0, 200))));
    }
    // libarchive reports a hard link through its link target and has no file type for it, so the
    // choice by type below would not tell it apart.
    if (archive_entry_hardlink(entry) != nullptr) {
      return fail(refused("The update archive holds a hard link; it can't be installed."));
    }
    const fs::path path = target / *relative;
    const auto type = archive_entry_filetype(entry);
    // Archives often start with "./", the folder itself. It is already made, so there is nothing
    // to do.
    if (relative->empty()) {
      if (type == AE_IFDIR) continue;
      return fail(refused("The update archive holds an entry without a name; it can't be installed."));
    }
    // An archive need not list a folder before the files in it, so the parents are made here.
    TRY_VOID(make_dirs(target, relative->parent_path()));
    // The packed permissions of a folder are not used; make_dirs asks for 0755, less the umask.
    if (type == AE_IFDIR) {
      TRY_VOID(make_dirs(target, *relative));
    } else if (type == AE_IFREG) {
      TRY_VOID(write_entry_file(a.get(), path, archive_entry_perm(entry), total));
    } else if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (!link || !is_inner_link_target(link)) {
        return fail(refused(fmt::format(
            "The update archive holds a link that points outside its folder (\"{}\"); it can't be installed.",
            name.substr(0, 200))));
      }
      if (::symlink(link, path.c_str()) != 0) {
        if (errno == EEXIST) return fail(refused("The update archive names one file twice; it can't be installed."));
        return fail(fmt::format("The update could not make the link {}: {}.", path.string(), system_text(errno)));
      }
    } else {
      return fail(refused(fmt::format(
          "The update archive holds a device, pipe or socket (\"{}\"); it can't be installed.", name.substr(0, 200))));
    }
  }
  return {};
}

}  // namespace update_install_detail

// Tries the kind of change the swap needs. Renaming the install folder alters its parent, so the
// probe is made beside the folder, not in it.
Result<void> check_install_dir_writable(const fs::path& install_dir) {
  using namespace update_install_detail;
  const fs::path dir = clean_dir(install_dir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return fail(refused(fmt::format("The install folder {} is not there; reinstall Kerbonix.", dir.string())));
  }
  // A real attempt rather than access(): it also tells the truth for a
  // read-only file system and for privileged users.
  const fs::path probe = free_sibling_path(dir, "probe");
  if (::mkdir(probe.c_str(), 0700) != 0) {
    // Kept at once, since later calls may overwrite errno.
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
      return fail(refused(fmt::format(
          "Kerbonix is installed in {}, which this user can't change. Update it through the system's packages.",
          dir.string())));
    }
    return fail(fmt::format("The update could not check the install folder {}: {}.", dir.string(), system_text(error)));
  }
  ::rmdir(probe.c_str());
  return {};
}

// rename does not copy: between two file systems it fails. The folders being swapped are therefore
// siblings.
Result<void> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail(fmt::format("The update could not rename {} to {}: {}.", from.string(), to.string(),
                            update_install_detail::system_text(errno)));
  }
  return {};
}

// With "/opt/app.old-1" taken, the tag "old" gives "/opt/app.old-2". symlink_status looks at the
// name itself, so a dangling link counts as taken. The name is not reserved; the caller's own
// mkdir or rename claims it.
fs::path free_sibling_path(const fs::path& install_dir, std::string_view tag) {
  const fs::path dir = update_install_detail::clean_dir(install_dir);
  for (unsigned n = 1;; ++n) {
    fs::path candidate = dir;
    candidate += fmt::format(".{}-{}", tag, n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

Result<void> unpack_update_archive(const fs::path& archive, const fs::path& target) {
  using namespace update_install_detail;
  // The folder must be new: mkdir fails on an existing one. The cleanup below can therefore remove
  // the whole target without deleting anything that stood there before.
  if (::mkdir(target.c_str(), 0755) != 0) {
    return fail(fmt::format("The update could not make the folder {}: {}.", target.string(), system_text(errno)));
  }
  auto unpacked = unpack_entries(archive, target);
  if (!unpacked) {
    std::error_code ec;
    fs::remove_all(target, ec);
    return unpacked;
  }
  return {};
}

// For "/opt/app" the steps are "/opt/app" to "/opt/app.old-1", then the fresh folder to
// "/opt/app". The old one has to go first, because a rename can't replace a folder that has
// content. Between the steps nothing stands at the install path. On success the caller gets the
// old folder and must remove it.
Result<fs::path> swap_install_folders(const fs::path& install_dir, const fs::path& fresh_dir,
                                      const RenameStep& rename) {
  const fs::path dir = update_install_detail::clean_dir(install_dir);
  const fs::path old_dir = free_sibling_path(dir, "old");
  TRY_VOID(rename(dir, old_dir));
  auto moved = rename(fresh_dir, dir);
  if (!moved) {
    // If this succeeds, the old program is back in place and the error of the second rename is
    // reported.
    if (auto back = rename(old_dir, dir); !back) {
      // Both renames failed: say where the program now is, so it can be moved back by hand.
      return fail(moved.error().reworded(
          fmt::format("{} Kerbonix could not put its old folder back either: move {} back to {}.", moved.error().message,
                      old_dir.string(), dir.string())));
    }
    return fail(moved.error());
  }
  return old_dir;
}

Result<fs::path> install_update_archive(const fs::path& archive, const fs::path& install_dir,
                                        std::string_view expected_version, const RenameStep& rename) {
  using namespace update_install_detail;
  const fs::path dir = clean_dir(install_dir);
  // Comes before unpacking, so a folder the user can't change is reported without unpacking
  // anything.
  TRY_VOID(check_install_dir_writable(dir));
  const fs::path fresh = free_sibling_path(dir, "new");
  TRY_VOID(unpack_update_archive(archive, fresh));
  struct stat st {};
  const fs::path program = fresh / kProgramFileName;
  // lstat does not follow links, so a symbolic link under the program's name is refused. The
  // owner's execute bit is the one from the archive, since write_entry_file adds only read and
  // write.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    return fail(refused(fmt::format("The update archive holds no program file \"{}\" at its top; it can't be installed.",
                                    kProgramFileName)));
  }
  // An archive signed for an older version, offered under a newer number,
  // must not pass for the newer one.
  auto named = read_text_file(fresh / kVersionFileName, {.max_bytes = 256, .what = "The version file"});
  // Trimming lets "1.4.0" followed by a newline match "1.4.0"; otherwise the texts must be equal,
  // so "1.4" does not match. The view points into `named`, which has to outlive it.
  const std::string_view version = named ? trim_unicode_whitespace(*named) : std::string_view();
  // A version file that is missing, over 256 bytes or not valid UTF-8 leaves `named` without a
  // value and gets the second message.
  if (!named || version != expected_version) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    return fail(refused(
        named ? fmt::format("The update archive holds version {}, not the {} offered; it was not installed.", version,
                            expected_version)
              : fmt::format("The update archive names no version in \"{}\"; it was not installed.", kVersionFileName)));
  }
  auto swapped = swap_install_folders(dir, fresh, rename);
  // Whichever rename failed, the fresh folder is still under its own name and is removed here.
  if (!swapped) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    return fail(swapped.error());
  }
  std::error_code ec;
  // The new version is already in place, so a failed removal is only logged. A leftover folder
  // keeps its name, and the next update picks the next free number.
  fs::remove_all(*swapped, ec);
  if (ec) log_warn("The previous version in {} could not be removed: {}", swapped->string(), ec.message());
  // Built from the install folder, since the path under `fresh` no longer exists after the swap.
  return dir / kProgramFileName;
}

}  // namespace kerbonix::platform
