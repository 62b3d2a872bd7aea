#include "app/dispatch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/command_table.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::app {

using services::CommandBody;
using services::CommandContext;

std::string not_found_message(std::string_view name) { return fmt::format("Command {} not found", name); }

void run_command(platform::AppHandle& app, std::string_view name, const CommandArgs& args,
                 const Responder& responder) {
  run_command(command_table(), app, name, args, responder);
}

void run_command(const CommandTable& table, platform::AppHandle& app, std::string_view name, const CommandArgs& args,
                 const Responder& responder) {
  const CommandBody* body = table.find(name);
  if (!body) {
    responder(false, Json(not_found_message(name)));
    return;
  }
  CommandContext ctx(app, name, args);
  Result<CommandAnswer> result = [&]() -> Result<CommandAnswer> {
    try {
      return (*body)(ctx);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }();
  if (result) {
    responder(true, std::move(*result));
  } else {
    responder(false, Json(result.error()));
  }
}

bool dispatch_command(platform::AppHandle& app, std::string name, CommandArgs args, Responder responder) {
  return dispatch_command(command_table(), app, std::move(name), std::move(args), std::move(responder));
}

bool dispatch_command(const CommandTable& table, platform::AppHandle& app, std::string name, CommandArgs args,
                      Responder responder) {
  if (!table.find(name)) return false;
  app.runtime().spawn(
      [&table, &app, name = std::move(name), args = std::move(args), responder = std::move(responder)] {
        run_command(table, app, name, args, responder);
      });
  return true;
}

}  // namespace kerbonix::app
