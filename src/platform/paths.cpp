/*
 * Works out the program's folders from the environment, the running executable and the user id. A
 * private temporary folder is handed out only after a check that it is a real directory of this
 * user, closed to others; the accepted path is kept in a static under a mutex and checked again on
 * later calls.
 */
#include "platform/paths.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace kerbonix::platform {

namespace fs = std::filesystem;

namespace {

// An environment variable that names an absolute path; relative values are
// ignored, as the XDG base directory rules ask.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* raw = std::getenv(name);
  // A variable set to nothing counts as unset.
  if (!raw || !*raw) return std::nullopt;
  fs::path p(raw);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// lstat doesn't follow links, so a symbolic link is refused even when its target would pass. Mode
// 0750 fails too: 0750 & 077 leaves 050.
bool is_private_dir_of_ours(const fs::path& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<fs::path> app_data_base_dir() {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME")) return *xdg / kAppIdentifier;
  if (auto home = absolute_env_path("HOME")) return *home / ".local" / "share" / kAppIdentifier;
  return fail("The data folder can't be found: neither XDG_DATA_HOME nor HOME names an absolute folder.");
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) fatal("the executable's own path can't be read from /proc/self/exe");
  return p;
}

fs::path resource_dir_for(const fs::path& exe_dir) {
  std::error_code ec;
  if (fs::is_directory(exe_dir / "resources", ec)) return exe_dir;
  // /usr/bin gives /usr/share/kerbonix; ".." is folded as text, without resolving links.
  fs::path installed = (exe_dir / ".." / "share" / "kerbonix").lexically_normal();
  if (fs::is_directory(installed, ec)) return installed;
  return exe_dir;
}

fs::path resource_dir() { return resource_dir_for(executable_path().parent_path()); }

Result<fs::path> ensure_private_dir(const fs::path& parent) {
  const std::string name = fmt::format("kerbonix-{}", ::geteuid());
  const fs::path fixed = parent / name;
  if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    // mkdir leaves an existing entry alone, so what is there now is checked
    // whether we made it or someone else did.
    if (is_private_dir_of_ours(fixed)) return fixed;
  }
  // mkdtemp writes the chosen name over the X's in this string, so the path is built from it only
  // afterwards.
  std::string templ = (parent / (name + "-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) {
    return fail(fmt::format("The private temporary folder can't be created in {}: {}", parent.string(),
                            std::strerror(errno)));
  }
  fs::path made(templ);
  if (!is_private_dir_of_ours(made)) {
    return fail(fmt::format("The temporary folder {} is not private.", made.string()));
  }
  return made;
}

Result<fs::path> private_temp_dir() {
  static std::mutex mutex;
  static std::optional<fs::path> resolved;
  std::lock_guard lock(mutex);
  // The folder may have been removed or had its mode changed since the last call; then it is
  // resolved anew.
  if (resolved && is_private_dir_of_ours(*resolved)) return *resolved;
  fs::path parent = absolute_env_path("TMPDIR").value_or(fs::path("/tmp"));
  resolved = TRY(ensure_private_dir(parent));
  return *resolved;
}

}  // namespace kerbonix::platform
