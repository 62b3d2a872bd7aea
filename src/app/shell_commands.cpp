/*
 * Answers the page's calls named plugin:<plugin>|<command>: dialogs, opening files and links,
 * ending or restarting the process, and updates. route_shell_command hands the call to the
 * runtime; run_shell_command then finds the name in kShellCommands, checks the capabilities and
 * calls the body. A body decodes its arguments through the kFields tables into one of the small
 * structs and returns JSON, null where there is nothing to tell. Errors and standard exceptions
 * reach the responder as a message.
 */
#include "app/shell_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/application_context.hpp"
#include "app/face_end.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "records/encode.hpp"
#include "records/fields.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/updates.hpp"

namespace kerbonix::app::shell_commands_detail {

// Without a `kind` the dialog is an Info one; a missing or empty title becomes the product name.
struct MessageArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<platform::MessageKind> kind;
};

// Shared by ask and confirm, which take the same arguments and differ in the dialog they call.
struct QuestionArgs {
  std::string message;
  std::optional<std::string> title;
};

// A filter as the page wrote it; file_filters checks it and turns it into the platform's form.
struct FilterArg {
  std::string name;
  std::vector<std::string> extensions;
};

// `multiple` and `directory` count as false when left out. The starting path may be missing or
// empty, but otherwise must be absolute.
struct OpenDialogArgs {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::optional<std::vector<FilterArg>> filters;
  std::optional<bool> multiple;
  std::optional<bool> directory;
};

struct SaveDialogArgs {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::optional<std::vector<FilterArg>> filters;
};

struct UrlArgs {
  std::string url;
};

struct PathArgs {
  std::filesystem::path path;
};

// Wider and signed on purpose of the range check: -1 or 256 still decodes and is then refused by
// process_exit with a message that names the number.
struct ExitArgs {
  std::optional<std::int64_t> code;
};

struct InstallArgs {
  // The version the page offered the user; the install refuses another one.
  std::optional<std::string> version;
};

// The answer to a check that found a newer version.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> date;
};

}  // namespace kerbonix::app::shell_commands_detail

namespace kerbonix::records {
namespace scd = app::shell_commands_detail;
template <>
inline constexpr auto kEnumTexts<platform::MessageKind> =
    enum_texts<platform::MessageKind>("info", "warning", "error");
template <>
inline constexpr auto kFields<scd::MessageArgs> =
    fields("MessageArgs", field("message", &scd::MessageArgs::message), field("title", &scd::MessageArgs::title),
           field("kind", &scd::MessageArgs::kind));
template <>
inline constexpr auto kFields<scd::QuestionArgs> = fields(
    "QuestionArgs", field("message", &scd::QuestionArgs::message), field("title", &scd::QuestionArgs::title));
template <>
inline constexpr auto kFields<scd::FilterArg> =
    fields("FilterArg", field("name", &scd::FilterArg::name), field("extensions", &scd::FilterArg::extensions));
// The quoted keys are what the page sends, so `defaultPath` fills default_path. Renaming a member
// leaves the page's calls working; renaming a key breaks them.
template <>
inline constexpr auto kFields<scd::OpenDialogArgs> =
    fields("OpenDialogArgs", field("title", &scd::OpenDialogArgs::title),
           field("defaultPath", &scd::OpenDialogArgs::default_path), field("filters", &scd::OpenDialogArgs::filters),
           field("multiple", &scd::OpenDialogArgs::multiple), field("directory", &scd::OpenDialogArgs::directory));
template <>
inline constexpr auto kFields<scd::SaveDialogArgs> =
    fields("SaveDialogArgs", field("title", &scd::SaveDialogArgs::title),
           field("defaultPath", &scd::SaveDialogArgs::default_path), field("filters", &scd::SaveDialogArgs::filters));
template <>
inline constexpr auto kFields<scd::UrlArgs> = fields("UrlArgs", field("url", &scd::UrlArgs::url));
template <>
inline constexpr auto kFields<scd::PathArgs> = fields("PathArgs", field("path", &scd::PathArgs::path));
template <>
inline constexpr auto kFields<scd::ExitArgs> = fields("ExitArgs", field("code", &scd::ExitArgs::code));
template <>
inline constexpr auto kFields<scd::InstallArgs> =
    fields("InstallArgs", field("version", &scd::InstallArgs::version));
// The one table here used for writing: updater_check encodes it as its answer. A missing date
// leaves its key out of the object.
template <>
inline constexpr auto kFields<scd::UpdateOffer> =
    fields("UpdateOffer", field("version", &scd::UpdateOffer::version),
           field("currentVersion", &scd::UpdateOffer::current_version), field("notes", &scd::UpdateOffer::notes),
           field("date", &scd::UpdateOffer::date, omit_if_none));
}  // namespace kerbonix::records

namespace kerbonix::app {

namespace shell_commands_detail {

namespace fs = std::filesystem;
using services::CommandContext;
using services::decode_args;

using ShellBody = Result<Json> (*)(CommandContext& ctx, const ApplicationContext& context);

// One row of the routing table. The two names are matched exactly against the parts of the call's
// name, and they also form the capability that allows it.
struct ShellCommand {
  std::string_view plugin;
  std::string_view command;
  ShellBody body;
};

// Refuses only the empty string; a message of blanks passes.
Result<void> check_message(std::string_view message) {
  if (message.empty()) return fail("The dialog has no message: give the text to show as `message`.");
  return {};
}

std::string dialog_title(const std::optional<std::string>& title, const ApplicationContext& context) {
  return title && !title->empty() ? *title : context.product_name;
}

// No filters given yields an empty list, which is not an error. The first bad filter fails the
// whole call, so a dialog never opens with part of what was asked for. For example, a nameless
// filter with ".jpg" and "png" becomes the extensions "jpg" and "png" under the name "jpg, png".
Result<std::vector<platform::FileFilter>> file_filters(const std::optional<std::vector<FilterArg>>& given) {
  std::vector<platform::FileFilter> filters;
  if (!given) return filters;
  for (const FilterArg& filter : *given) {
    platform::FileFilter out{.name = filter.name, .extensions = {}};
    if (filter.extensions.empty()) {
      return fail(fmt::format("The file filter \"{}\" names no extensions: list them, for example [\"jpg\", \"png\"].",
                              filter.name));
    }
    for (std::string_view extension : filter.extensions) {
      // ".jpg" and "jpg" mean the same; the chooser adds the dot itself.
      if (extension.starts_with('.')) extension.remove_prefix(1);
      // Tested after the dot is gone, so "." is refused as empty too. One leading dot is removed
      // and the rest is kept: ".tar.gz" becomes "tar.gz". A slash could not be part of a file
      // name's ending.
      if (extension.empty() || extension.find('/') != std::string_view::npos) {
        return fail(fmt::format("The file filter \"{}\" has an extension that names no files: give extensions such "
                                "as \"jpg\", or \"*\" for every file.",
                                filter.name));
      }
      out.extensions.emplace_back(extension);
    }
    // Joined from the cleaned extensions, so it has to come after the loop.
    if (out.name.empty()) out.name = fmt::format("{}", fmt::join(out.extensions, ", "));
    filters.push_back(std::move(out));
  }
  return filters;
}

// The page names files by their whole path: there is no working folder it
// could mean a relative one in.
Result<fs::path> absolute_path(const fs::path& given, std::string_view what) {
  // `what` is the noun put into both messages, such as "file". Unlike default_path below, an empty
  // path is an error here, because the caller has nothing to act on without one.
  if (given.empty()) return fail(fmt::format("No {} was given: pass its whole path as `path`.", what));
  if (!given.is_absolute()) {
    return fail(fmt::format("{} is not a whole path: give the {}'s path from the root, starting with /.",
                            given.native(), what));
  }
  return given;
}

// A starting folder is optional, so missing and empty both mean none. A relative path is refused
// rather than resolved against the process's working directory, which the page knows nothing
// about.
Result<std::optional<fs::path>> default_path(const std::optional<fs::path>& given) {
  if (!given || given->empty()) return std::optional<fs::path>{};
  if (!given->is_absolute()) {
    return fail(fmt::format("The dialog's default path {} is not a whole path: give it from the root, starting with /.",
                            given->native()));
  }
  return given;
}

Result<Json> dialog_message(CommandContext& ctx, const ApplicationContext& context) {
  auto args = TRY(decode_args<MessageArgs>(ctx));
  TRY_VOID(check_message(args.message));
  ctx.app().message_dialog(args.kind.value_or(platform::MessageKind::Info), dialog_title(args.title, context),
                           args.message);
  return Json(nullptr);
}

// The answer is the user's choice as a JSON boolean; a missing message is refused before the
// dialog is shown.
Result<Json> dialog_ask(CommandContext& ctx, const ApplicationContext& context) {
  auto args = TRY(decode_args<QuestionArgs>(ctx));
  TRY_VOID(check_message(args.message));
  return Json(ctx.app().ask_dialog(dialog_title(args.title, context), args.message));
}

// What both file dialogs take: a title, a checked starting path and filters;
// one file, no folders, unless the caller says otherwise.
Result<platform::FileDialogOptions> dialog_options(const std::optional<std::string>& title,
                                                   const std::optional<fs::path>& start,
                                                   const std::optional<std::vector<FilterArg>>& filters) {
  // TRY leaves the function with the error, and the members are initialized in the order written,
  // so a bad starting path is reported before a bad filter.
  return platform::FileDialogOptions{
      .title = title.value_or(""),
      .default_path = TRY(default_path(start)),
      .filters = TRY(file_filters(filters)),
      .multiple = false,
      .directory = false,
  };
}

Result<Json> dialog_confirm(CommandContext& ctx, const ApplicationContext& context) {
  auto args = TRY(decode_args<QuestionArgs>(ctx));
  TRY_VOID(check_message(args.message));
  return Json(ctx.app().confirm_dialog(dialog_title(args.title, context), args.message));
}

// The page gets null when nothing was chosen, otherwise an array of paths, even for a single file:
// choosing /a/b.jpg answers ["/a/b.jpg"].
Result<Json> dialog_open(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<OpenDialogArgs>(ctx));
  platform::FileDialogOptions options = TRY(dialog_options(args.title, args.default_path, args.filters));
  // dialog_options has set both of these to false, so they must be filled in after it; the save
  // dialog leaves them as they are.
  options.multiple = args.multiple.value_or(false);
  options.directory = args.directory.value_or(false);
  std::vector<fs::path> chosen = ctx.app().open_dialog(options);
  if (chosen.empty()) return Json(nullptr);
  Json paths = Json::array();
  for (const fs::path& path : chosen) paths.push_back(path.string());
  return paths;
}

// Answers one path as a plain string, not an array as dialog_open does, or null when none was
// chosen.
Result<Json> dialog_save(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<SaveDialogArgs>(ctx));
  const platform::FileDialogOptions options = TRY(dialog_options(args.title, args.default_path, args.filters));
  std::optional<fs::path> chosen = ctx.app().save_dialog(options);
  if (!chosen) return Json(nullptr);
  return Json(chosen->string());
}

// The address goes to the app as given; if open_url refuses it, that error becomes the command's
// answer.
Result<Json> opener_open_url(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<UrlArgs>(ctx));
  TRY_VOID(ctx.app().open_url(args.url));
  return Json(nullptr);
}

Result<Json> opener_open_path(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<PathArgs>(ctx));
  fs::path path = TRY(absolute_path(args.path, "file"));
  TRY_VOID(ctx.app().open_path(path));
  return Json(nullptr);
}

// Takes the same argument and path check as opener_open_path, but calls reveal_path instead of
// opening the file.
Result<Json> opener_reveal(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<PathArgs>(ctx));
  fs::path path = TRY(absolute_path(args.path, "file"));
  TRY_VOID(ctx.app().reveal_path(path));
  return Json(nullptr);
}

// What the runtime counts a shell command as while it runs.
std::string shell_command_work(std::string_view name) { return fmt::format("the command {}", name); }

Result<Json> process_exit(CommandContext& ctx, const ApplicationContext&) {
  auto args = TRY(decode_args<ExitArgs>(ctx));
  const std::int64_t code = args.code.value_or(0);
  // A parent process sees only the low eight bits of an exit status, so 256 would arrive as 0 and
  // look like success.
  if (code < 0 || code > 255) {
    return fail(fmt::format("{} is no exit status: give a whole number from 0 to 255, or none for 0.", code));
  }
  // The process ends at once: its databases are closed first, as every face
  // closes them before it ends. Work still running beside this command is cut
  // short, so the process keeps its mark and the next start mends what that
  // work was writing.
  std::vector<std::string> left = ctx.app().runtime().wait_for_work_in_flight(std::chrono::milliseconds(0));
  // This command runs as counted work itself, under the name route_shell_command gave it, and
  // would otherwise always look unfinished. One entry is removed: a second exit call running
  // beside it still counts as other work. With only this command listed, `left` becomes empty and
  // the databases close as finished.
  if (auto own = std::ranges::find(left, shell_command_work(ctx.name())); own != left.end()) left.erase(own);
  // Must come before exit, after which nothing more here can be relied on to run.
  close_databases(ctx.app(), left.empty() ? startup::WorkEnded::finished : startup::WorkEnded::cut_short);
  ctx.app().exit(static_cast<int>(code));
  // Reached only where exit leaves the process running (a test's shell).
  return Json(nullptr);
}

Result<Json> process_restart(CommandContext& ctx, const ApplicationContext&) {
  ctx.app().restart();
  return Json(nullptr);
}

// The context's updater, asking the cloud API address of the settings where
// one is stored, as every other cloud request does. Before start-up has
// registered the state there are no settings yet: the context's endpoint stands.
Result<services::UpdaterConfig> updater_config(CommandContext& ctx, const ApplicationContext& context) {
  // A copy, so that the endpoint taken from the settings changes this one request and not the
  // shared context.
  services::UpdaterConfig config = context.updater;
  // The state may be missing, or present without a database; either way the copied endpoint is
  // kept. A failure to resolve the stored address fails the command instead of falling back.
  if (AppState* state = ctx.app().state(); state && state->db) {
    config.endpoint = TRY(services::resolve_updater_endpoint(*state->db, config.endpoint));
  }
  return config;
}

// Null tells the page there is nothing newer. An offer carries both versions, so the page can show
// them side by side.
Result<Json> updater_check(CommandContext& ctx, const ApplicationContext& context) {
  const auto config = TRY(updater_config(ctx, context));
  const std::string current = context.installed->version();
  auto found = TRY(services::check_for_update(config, current));
  if (!found) return Json(nullptr);
  // The service marks an unknown date with an empty string; turning that into none keeps the key
  // out of the answer.
  UpdateOffer offer{.version = found->version,
                    .current_version = current,
                    .notes = found->notes,
                    .date = found->date.empty() ? std::nullopt : std::optional<std::string>(found->date)};
  return records::encode(offer);
}

// Checks again rather than trusting what the page holds: the page passes no
// URL or signature, only, optionally, the version it showed the user.
Result<Json> updater_download_and_install(CommandContext& ctx, const ApplicationContext& context) {
  auto args = TRY(decode_args<InstallArgs>(ctx));
  const auto config = TRY(updater_config(ctx, context));
  const std::string current = context.installed->version();
  auto found = TRY(services::check_for_update(config, current));
  // The page may have been shown an offer that has since gone, so finding nothing is an error
  // here, where updater_check answers null.
  if (!found) {
    return fail(fmt::format("No version newer than {} is on offer, so there is nothing to install.", current));
  }
  // If the page offered 1.4.0 and the new check finds 1.5.0, the install is refused, so the user
  // never gets a version they did not agree to. Without a version in the arguments, whatever the
  // check found is installed.
  if (args.version && *args.version != found->version) {
    return fail(fmt::format("Version {} is no longer on offer; version {} is. Check for updates again, then install.",
                            *args.version, found->version));
  }
  const fs::path temp = TRY(ctx.app().temp_dir());
  TRY_VOID(services::download_and_install_update(config, *found, *context.installed, temp));
  return Json(nullptr);
}

// In the order the page's helpers list them.
constexpr std::array kShellCommands{
    ShellCommand{"dialog", "message", &dialog_message},
    ShellCommand{"dialog", "ask", &dialog_ask},
    ShellCommand{"dialog", "confirm", &dialog_confirm},
    ShellCommand{"dialog", "open", &dialog_open},
    ShellCommand{"dialog", "save", &dialog_save},
    ShellCommand{"opener", "open_url", &opener_open_url},
    ShellCommand{"opener", "open_path", &opener_open_path},
    ShellCommand{"opener", "reveal_item_in_dir", &opener_reveal},
    ShellCommand{"process", "exit", &process_exit},
    ShellCommand{"process", "restart", &process_restart},
    ShellCommand{"updater", "check", &updater_check},
    ShellCommand{"updater", "download_and_install", &updater_download_and_install},
};

// Lists a plugin's commands in table order for the error message, so a new row in the table shows
// up there by itself.
std::string plugin_commands(std::string_view plugin) {
  std::vector<std::string_view> names;
  for (const ShellCommand& c : kShellCommands) {
    if (c.plugin == plugin) names.push_back(c.command);
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

// The command the name routes to, or the message its call is refused with.
Result<const ShellCommand*> find_shell_command(std::string_view name) {
  // The name must already start with the prefix, which run_shell_command checks first; a name
  // shorter than the prefix would make substr throw. For plugin:dialog|message the rest is
  // "dialog|message", with the bar at 6.
  std::string_view rest = name.substr(kShellCommandPrefix.size());
  const auto bar = rest.find('|');
  // Refuses a missing bar and an empty name on either side: "dialog", "|message" and "dialog|".
  // The split is at the first bar, so a second one stays in the command and matches no row.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    return fail(fmt::format("{} names no shell command: write it as plugin:<plugin>|<command>, for example "
                            "plugin:dialog|message.",
                            name));
  }
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view command = rest.substr(bar + 1);
  // Tells the two refusals apart: an unknown plugin, or a known plugin without that command.
  bool plugin_known = false;
  for (const ShellCommand& c : kShellCommands) {
    if (c.plugin != plugin) continue;
    plugin_known = true;
    // The pointer stays valid for the whole run, as the table is a constant at namespace scope.
    if (c.command == command) return &c;
  }
  if (!plugin_known) {
    return fail(fmt::format("Kerbonix has no shell plugin named \"{}\": the page can call the dialog, opener, process "
                            "and updater plugins.",
                            plugin));
  }
  return fail(fmt::format("The {} plugin has no command named \"{}\"; its commands are {}.", plugin, command,
                          plugin_commands(plugin)));
}

}  // namespace shell_commands_detail

bool is_shell_command(std::string_view name) { return name.starts_with(kShellCommandPrefix); }

// A command is allowed by its own entry or by its plugin's default entry, compared as exact text.
// Capabilities are spelled with hyphens where commands have underscores: open_url of opener needs
// "opener:allow-open-url" or "opener:default". With no capabilities listed, nothing is allowed.
bool capability_allows(const ApplicationContext& context, std::string_view plugin, std::string_view command) {
  std::string one = fmt::format("{}:allow-{}", plugin, command);
  for (char& c : one) {
    if (c == '_') c = '-';
  }
  const std::string all = fmt::format("{}:default", plugin);
  for (const std::string& capability : context.capabilities) {
    if (capability == all || capability == one) return true;
  }
  return false;
}

// Runs the call on the current thread and answers the responder once on each path that returns.
// The name is routed before the capabilities are checked, so an unknown command is reported as
// unknown; arguments are not decoded until the call is allowed.
void run_shell_command(platform::AppHandle& app, const ApplicationContext& context, std::string_view name,
                       const CommandArgs& args, const Responder& responder) {
  using namespace shell_commands_detail;
  if (!is_shell_command(name)) {
    responder(false, Json(not_found_message(name)));
    return;
  }
  auto found = find_shell_command(name);
  if (!found) {
    responder(false, Json(found.error().message));
    return;
  }
  const ShellCommand& command = **found;
  if (!capability_allows(context, command.plugin, command.command)) {
    responder(false, Json(fmt::format("The page may not call {}: the application's capabilities leave the {} plugin's "
                                      "{} command out. Add \"{}:default\" to them to allow it.",
                                      name, command.plugin, command.command, command.plugin)));
    return;
  }
  CommandContext ctx(app, name, args);
  // Turns a standard exception from a body into an ordinary failure, so the page still gets an
  // answer. The responder is called outside the try block, so an exception of its own is not
  // mistaken for the command's.
  Result<Json> result = [&]() -> Result<Json> {
    try {
      return command.body(ctx, context);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }();
  if (result) {
    responder(true, std::move(*result));
  } else {
    responder(false, Json(result.error().message));
  }
}

// Returns once the work is handed over; the answer comes through the responder. The work's name
// must be built by shell_command_work, because process_exit looks for that text to leave itself
// out.
void route_shell_command(platform::AppHandle& app, const ApplicationContext& context, std::string_view name,
                         CommandArgs args, Responder responder) {
  // The name is copied into a string because the caller's view may be gone when the work runs; the
  // context is copied too, and arguments and responder are moved in. The app is held by reference,
  // so it must outlive the work.
  app.runtime().spawn_command(shell_commands_detail::shell_command_work(name),
                              [&app, context, name = std::string(name), args = std::move(args),
                               responder = std::move(responder)] {
                                run_shell_command(app, context, name, args, responder);
                              });
}

}  // namespace kerbonix::app
