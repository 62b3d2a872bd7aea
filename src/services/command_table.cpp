/*
 * Looks up commands by name and gives their bodies one way to read arguments, whether these came
 * from parsed text or from a value built in code. A CommandContext carries the app, the command's
 * name and the arguments into the body, and words failures with that name. It only borrows the
 * name and the arguments, so both must outlive the call.
 */
#include "services/command_table.hpp"

#include <fmt/format.h>

#include "platform/app_handle.hpp"

namespace kerbonix::services {

// The check runs before the move; an array or null ends up as an empty object.
CommandArgs::CommandArgs(Json value) : value_(value.is_object() ? std::move(value) : Json::object()) {}

CommandArgs::CommandArgs(std::shared_ptr<const records::JsonDocument> document, records::Node object)
    : document_(std::move(document)), object_(object) {}

Result<std::optional<records::Node>> CommandArgs::find(std::string_view key) const {
  if (!document_) {
    auto it = value_.find(key);
    if (it == value_.end()) return std::optional<records::Node>{};
    return std::optional<records::Node>{records::Node(*it)};
  }
  std::optional<records::Node> found;
  // The scan goes on past a match to catch a repeat: {"a":1,"a":2} fails for "a", while asking for
  // "b" finds none.
  for (const auto& member : object_.members()) {
    if (member.key != key) continue;
    if (found) return fail(fmt::format("duplicate field `{}`", key));
    found = member.value;
  }
  return found;
}

Json CommandArgs::to_json() const { return document_ ? object_.to_json() : value_; }

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  out.reserve(commands_.size());
  // The views point into the map's keys, so they must not outlive the table.
  for (const auto& [name, body] : commands_) out.push_back(name);
  return out;
}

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
  // emplace leaves the first body in place when the name is taken and reports false.
  if (!commands_.emplace(std::move(name), std::move(body)).second) fatal("a command is registered twice");
}

const CommandBody* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace kerbonix::services
