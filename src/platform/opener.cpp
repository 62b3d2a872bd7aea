#include "platform/opener.hpp"

#include "core/utf8_text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace kerbonix::platform {

namespace fs = std::filesystem;

namespace {

// Starts the program and yields its pid, or errno when it could not be started.
std::expected<pid_t, int> start(const std::vector<std::string>& argv, bool quiet) {
  if (argv.empty()) return std::unexpected(EINVAL);
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // stdout may carry a command's answer (the invoke face); a child must not write into it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Listening sockets and database files stay ours: a browser started here may
  // outlive the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opens a URL or path with xdg-open, or with `gio open` where xdg-open is missing.
Result<void> open_with_desktop(const std::string& target) {
  auto opened = spawn_detached({"xdg-open", target});
  if (opened) return {};
  auto gio = spawn_detached({"gio", "open", target});
  if (gio) return {};
  return fail(fmt::format("No program to open {} was found: {}", target, opened.error().message));
}

}  // namespace

namespace opener_detail {

bool has_blank_or_control(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

// What follows `prefix` when `url` starts with it in any letter case.
std::optional<std::string_view> rest_after(std::string_view url, std::string_view prefix) {
  if (ascii_lower(url.substr(0, std::min(url.size(), prefix.size()))) == prefix) return url.substr(prefix.size());
  return std::nullopt;
}

}  // namespace opener_detail

bool is_web_url(std::string_view url) {
  if (opener_detail::has_blank_or_control(url)) return false;
  for (std::string_view web : {"http://", "https://"}) {
    if (auto rest = opener_detail::rest_after(url, web)) {
      // A host must follow; "http:///x" or "http://" alone names nothing.
      return !rest->empty() && rest->front() != '/' && rest->front() != '?' && rest->front() != '#';
    }
  }
  return false;
}

bool is_openable_url(std::string_view url) {
  if (is_web_url(url)) return true;
  if (opener_detail::has_blank_or_control(url)) return false;
  if (auto rest = opener_detail::rest_after(url, "mailto:")) return !rest->empty();
  return false;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start(argv, false);
  if (!pid) return fail(fmt::format("{} could not be started: {}", argv.empty() ? "" : argv[0], std::strerror(pid.error())));
  // Reaps the child whenever it ends, so no zombie stays behind.
  std::thread([p = *pid] { wait_for(p); }).detach();
  return {};
}

Result<int> spawn_and_wait(const std::vector<std::string>& argv) {
  auto pid = start(argv, true);
  if (!pid) return fail(fmt::format("{} could not be started: {}", argv.empty() ? "" : argv[0], std::strerror(pid.error())));
  return wait_for(*pid);
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<void> open_url(std::string_view url) {
  if (!is_openable_url(url)) return fail(fmt::format("Only http, https and mailto links can be opened: {}", url));
  return open_with_desktop(std::string(url));
}

Result<void> check_openable_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(ec.message());
  const fs::file_status status = fs::status(absolute, ec);
  if (ec || !fs::exists(status)) return fail(fmt::format("{} does not exist.", absolute.string()));
  auto is_desktop_entry = [](const fs::path& p) { return ascii_lower(p.extension().string()) == ".desktop"; };
  fs::path target = fs::canonical(absolute, ec);
  if (ec) target = absolute;
  if (is_desktop_entry(absolute) || is_desktop_entry(target)) {
    return fail(fmt::format("Kerbonix won't open {}: it is a desktop entry, which would start a program. Open it "
                            "from your file manager if you trust it.",
                            absolute.string()));
  }
  constexpr auto kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (fs::is_regular_file(status) && (status.permissions() & kAnyExecute) != fs::perms::none) {
    return fail(fmt::format("Kerbonix won't open {}: it is an executable file, which would be run rather than shown. "
                            "Open its folder instead to see it.",
                            absolute.string()));
  }
  return {};
}

Result<void> open_path(const fs::path& path) {
  TRY_VOID(check_openable_path(path));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(ec.message());
  // A file URI, so a name that starts with '-' can't pass for an option.
  return open_with_desktop(file_uri(absolute.lexically_normal()));
}

Result<void> reveal_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return fail(ec.message());
  if (!fs::exists(absolute, ec)) return fail(fmt::format("{} does not exist.", absolute.string()));
  // The URI is fully percent-encoded, so it can't close the quoted string in
  // gdbus's argument syntax.
  auto shown = spawn_and_wait({"gdbus", "call", "--session", "--timeout", "5", "--dest",
                               "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1",
                               "--method", "org.freedesktop.FileManager1.ShowItems",
                               fmt::format("['{}']", file_uri(absolute)), ""});
  if (shown && *shown == 0) return {};
  fs::path folder = fs::is_directory(absolute, ec) ? absolute : absolute.parent_path();
  return open_with_desktop(file_uri(folder));
}

}  // namespace kerbonix::platform
