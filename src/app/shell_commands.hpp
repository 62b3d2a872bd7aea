#pragma once
// The shell's own commands: native dialogs, the opener, process control and
// the updater. The page calls them like its other commands, under names of
// the form "plugin:<plugin>|<command>" that no command of the table can take
// (those are snake_case), and the shell routes them here, past the command
// table. The application context's capabilities are the allow-list.

#include <string_view>

#include "app/dispatch.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::app {

struct ApplicationContext;

// The prefix that marks a shell command.
inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// Whether the name belongs to the shell (known or not): every such call is
// answered by route_shell_command, never by the command table.
bool is_shell_command(std::string_view name);

// Starts the shell command as a task on the app's runtime, as dispatch_command
// starts a program command; the task answers through the responder exactly
// once. An unknown plugin or command, or one the context's capabilities don't
// allow, is refused with a message. The context is copied: the task may
// outlive the caller's.
void route_shell_command(platform::AppHandle& app, const ApplicationContext& context, std::string_view name,
                         CommandArgs args, Responder responder);

// Runs the shell command on the calling thread; used by that task.
void run_shell_command(platform::AppHandle& app, const ApplicationContext& context, std::string_view name,
                       const CommandArgs& args, const Responder& responder);

// Whether the capabilities allow `command` of `plugin`.
bool capability_allows(const ApplicationContext& context, std::string_view plugin, std::string_view command);

}  // namespace kerbonix::app
