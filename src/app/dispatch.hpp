#pragma once
// The command handler: matches a name exactly and starts the command as a task
// of its own; the task answers through the responder exactly once.

#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "services/command_answer.hpp"
#include "services/command_table.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::app {
using services::CommandArgs;
using services::CommandTable;

// The process-wide table, filled once with every command group.
const CommandTable& command_table();

// ok = true resolves the call with `answer`; ok = false rejects it (the answer is
// then the message as a JSON string). A responder that takes a Json gets text
// answers read back into a value.
using services::CommandAnswer;
using Responder = std::function<void(bool ok, CommandAnswer answer)>;

// Returns false, without answering, when no command has this name; the shell
// then rejects the call with not_found_message(name).
bool dispatch_command(platform::AppHandle& app, std::string name, CommandArgs args, Responder responder);
// The same against another table (tests).
bool dispatch_command(const CommandTable& table, platform::AppHandle& app, std::string name, CommandArgs args,
                      Responder responder);

std::string not_found_message(std::string_view name);

// Runs one command body on the calling thread (argument decoding, body,
// encoding); used by the task that dispatch_command starts.
void run_command(platform::AppHandle& app, std::string_view name, const CommandArgs& args,
                 const Responder& responder);
void run_command(const CommandTable& table, platform::AppHandle& app, std::string_view name, const CommandArgs& args,
                 const Responder& responder);

}  // namespace kerbonix::app
