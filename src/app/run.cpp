/*
 * Parses the command line, builds the application context and hands control to one face: `invoke`,
 * `serve`, or, with no subcommand, the desktop window. A window start that cannot go on falls back
 * to serving the page for a browser. Parse errors, --help, --version and --list return from run()
 * before a context is created; a face's exit code goes to end_process instead.
 */
#include "app/run.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/application_context.hpp"
#include "app/faces/bridge/serve_face.hpp"
#include "app/faces/cli/invoke_face.hpp"
#include "core/log.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"
#include "core/memory.hpp"

namespace kerbonix::app {

namespace {

// A variable that is set but empty counts as missing, so DISPLAY="" without WAYLAND_DISPLAY means
// no display. This reads the environment and opens nothing: a display named here can still fail to
// open, which run_default_face handles separately.
bool display_present() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The window lives in an executable of its own beside this one, so that
// `serve` and `invoke` never map GTK and WebKitGTK (some 185 libraries).
constexpr const char* kDesktopExecutable = "kerbonix-desktop";

// The window executable beside this one, or nothing in a build without it.
std::optional<std::filesystem::path> desktop_executable() {
  std::filesystem::path path = platform::executable_path().parent_path() / kDesktopExecutable;
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

// Replaces this process with the window executable, given the same arguments,
// so its exit status is the program's. Returns only when that fails.
void exec_desktop(const std::filesystem::path& executable, const std::vector<std::string>& process_args) {
  // argv will point into these strings, so the copy must stay alive and unchanged until execv.
  // process_args must not be empty, as its first entry is replaced by the executable's path.
  std::vector<std::string> args = process_args;
  args.front() = executable.string();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful exec discards the stdio buffers along with the old process image, so text still
  // waiting in them would be lost.
  std::fflush(nullptr);
  ::execv(executable.c_str(), argv.data());
  log_info("The desktop window could not be started ({}); serving the page for a browser instead.",
           std::strerror(errno));
}

// The window executable is looked up only when no `desktop` function was passed in. A successful
// exec never comes back here; a failed one returns and falls through to the serve face, as does a
// `desktop` that yields no exit status.
int run_default_face(const ApplicationContext& context, const std::vector<std::string>& process_args,
                     DesktopFace desktop) {
  std::optional<std::filesystem::path> window_executable;
  if (!desktop) window_executable = desktop_executable();
  if (!desktop && !window_executable) {
    log_info("This build of Kerbonix has no desktop window; serving the page for a browser instead.");
  } else if (!display_present()) {
    log_info("No display found; serving the page for a browser instead.");
  } else if (!desktop) {
    exec_desktop(*window_executable, process_args);
  } else if (auto code = desktop(context, process_args)) {
    return *code;
  } else {
    log_info("The display could not be opened; serving the page for a browser instead.");
  }
  // Port 0 lets the system pick a free one, as no --port was given on this path.
  return faces::bridge::run_serve_face(context, 0, process_args);
}

}  // namespace

int run(int argc, char** argv, DesktopFace desktop) {
  bound_allocator_arenas();
  CLI::App cli{"Kerbonix turns photos of items into eBay listings.", "kerbonix"};
  cli.set_version_flag("--version", KERBONIX_VERSION);
  cli.require_subcommand(0, 1);

  int port = 0;
  auto* serve = cli.add_subcommand("serve", "Serve the page on 127.0.0.1 for a browser");
  serve->add_option("--port", port, "Port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));

  faces::cli::InvokeRequest invoke_request;
  auto* invoke = cli.add_subcommand("invoke", "Run one command and print its answer");
  auto* command = invoke->add_option("command", invoke_request.command, "Command name (--list names them all)");
  invoke->add_option("json", invoke_request.args_json, "Arguments as one JSON object");
  invoke->add_flag("--events", invoke_request.print_events, "Print the events the command emits to stderr");
  bool list_commands = false;
  invoke
      ->add_flag("--list", list_commands,
                 "Print every command, one a line, with its argument keys ([key]: may be left out), and exit")
      ->excludes(command);

  try {
    cli.parse(argc, argv);
    // Not marked required, so that --list can stand alone.
    if (*invoke && !list_commands && invoke_request.command.empty()) throw CLI::RequiredError("command");
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as well, since CLI11 reports them as ParseError; exit()
    // prints their text and returns 0, and a nonzero code for real errors.
    return cli.exit(e);
  }
  if (list_commands) {
    const std::string text = faces::cli::command_list_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  std::vector<std::string> process_args(argv, argv + argc);
  ApplicationContext context = create_application_context();
  int code;
  if (*invoke) {
    code = faces::cli::run_invoke_face(context, invoke_request, process_args);
  } else if (*serve) {
    code = faces::bridge::run_serve_face(context, port, process_args);
  } else {
    code = run_default_face(context, process_args, desktop);
  }
  platform::end_process(code);
}

}  // namespace kerbonix::app
