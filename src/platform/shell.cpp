/*
 * Carries out what the faces share: opening links and paths, locating folders, ending or replacing
 * the process, and answering dialogs where no window exists. Opening and folder requests go
 * straight to the platform functions, while restart and exit don't hand control back to their
 * caller. The restart target is process-wide state behind a mutex, so a path set on one thread is
 * what a later restart on another thread starts.
 */
#include "platform/shell.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::platform {

namespace fs = std::filesystem;

// _Exit runs no exit handlers and no destructors, so a runtime destructor waiting for its tasks
// can't delay the end. It need not write out buffered output either, which is why the flush comes
// first.
void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

namespace shell_detail {
std::mutex restart_target_mutex;
fs::path restart_target = "/proc/self/exe";
}  // namespace shell_detail

void set_restart_executable(fs::path path) {
  std::lock_guard lock(shell_detail::restart_target_mutex);
  shell_detail::restart_target = std::move(path);
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// path.
fs::path restart_executable() {
  std::lock_guard lock(shell_detail::restart_target_mutex);
  return shell_detail::restart_target;
}

ShellBase::ShellBase(std::vector<std::string> process_args)
    : process_args_(std::move(process_args)), resource_dir_(platform::resource_dir()) {}

Result<void> ShellBase::open_url(std::string_view url) { return platform::open_url(url); }
Result<void> ShellBase::open_path(const fs::path& path) { return platform::open_path(path); }
Result<void> ShellBase::reveal_path(const fs::path& path) { return platform::reveal_path(path); }

void ShellBase::exit(int code) { end_process(code); }

void ShellBase::restart() {
  const fs::path target = restart_executable();
  std::vector<std::string> args = process_args_;
  // A program started by path sees that path as its name.
  if (!args.empty() && target != "/proc/self/exe") args.front() = target.string();
  std::vector<char*> argv;
  // The pointers aim into the strings of `args`, so `args` must stay unchanged until execv, which
  // also needs the closing null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The new image must not inherit our sockets and database files: it binds and
  // opens them again itself.
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(target.c_str(), argv.data());
  // Reached only when execv failed. The descriptors above standard error were marked close-on-exec
  // rather than closed, so they are still open here.
  log_error("Kerbonix could not restart: {}", std::strerror(errno));
  end_process(1);
}

Result<fs::path> ShellBase::app_data_dir() const { return app_data_base_dir(); }
Result<fs::path> ShellBase::temp_dir() const { return private_temp_dir(); }
Runtime& ShellBase::runtime() const { return Runtime::global(); }

void HeadlessShell::message_dialog(MessageKind kind, std::string_view title, std::string_view message) {
  switch (kind) {
    case MessageKind::Info: log_info("{}\n\n{}", title, message); break;
    case MessageKind::Warning: log_warn("{}\n\n{}", title, message); break;
    case MessageKind::Error: log_error("{}\n\n{}", title, message); break;
  }
}

bool HeadlessShell::ask_dialog(std::string_view, std::string_view) { return false; }
bool HeadlessShell::confirm_dialog(std::string_view, std::string_view) { return false; }
std::vector<fs::path> HeadlessShell::open_dialog(const FileDialogOptions&) { return {}; }
std::optional<fs::path> HeadlessShell::save_dialog(const FileDialogOptions&) { return std::nullopt; }

}  // namespace kerbonix::platform
