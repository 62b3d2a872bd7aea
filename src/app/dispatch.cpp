#include "app/dispatch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::app {

std::string not_found_message(std::string_view name) { return fmt::format("Command {} not found", name); }

Result<AppState*> CommandContext::state() const {
  AppState* s = app_.state();
  if (!s) {
    return fail(fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
        name_));
  }
  return s;
}

std::string CommandContext::invalid_args(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name_, reason);
}

std::string CommandContext::missing_key(std::string_view key) const {
  return fmt::format("command {} missing required key {}", name_, key);
}

void CommandTable::add(std::string name, CommandBody body) {
  if (!commands_.emplace(std::move(name), std::move(body)).second) fatal("a command is registered twice");
}

const CommandBody* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

void run_command(platform::AppHandle& app, std::string_view name, const Json& args, const Responder& responder) {
  run_command(command_table(), app, name, args, responder);
}

void run_command(const CommandTable& table, platform::AppHandle& app, std::string_view name, const Json& args,
                 const Responder& responder) {
  const CommandBody* body = table.find(name);
  if (!body) {
    responder(false, Json(not_found_message(name)));
    return;
  }
  static const Json kEmpty = Json::object();
  CommandContext ctx(app, name, args.is_object() ? args : kEmpty);
  Result<Json> result = [&]() -> Result<Json> {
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

bool dispatch_command(platform::AppHandle& app, std::string name, Json args, Responder responder) {
  return dispatch_command(command_table(), app, std::move(name), std::move(args), std::move(responder));
}

bool dispatch_command(const CommandTable& table, platform::AppHandle& app, std::string name, Json args,
                      Responder responder) {
  if (!table.find(name)) return false;
  app.runtime().spawn(
      [&table, &app, name = std::move(name), args = std::move(args), responder = std::move(responder)] {
        run_command(table, app, name, args, responder);
      });
  return true;
}

}  // namespace kerbonix::app
