#pragma once
// The table of the front end's commands and the context a command body runs in.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/command_answer.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}

namespace services {

class CommandContext {
 public:
  CommandContext(platform::AppHandle& app, std::string_view name, const Json& args)
      : app_(app), name_(name), args_(args) {}

  platform::AppHandle& app() const { return app_; }
  std::string_view name() const { return name_; }
  const Json& args() const { return args_; }
  // The managed state; fails with the shell's message when none is registered.
  Result<AppState*> state() const;

  // The texts a call is rejected with before its body runs.
  std::string invalid_args(std::string_view key, std::string_view reason) const;
  std::string missing_key(std::string_view key) const;

 private:
  platform::AppHandle& app_;
  std::string_view name_;
  const Json& args_;
};

// Bodies answer Result<Json>, or Result<CommandAnswer> to answer with text.
using CommandBody = std::function<Result<CommandAnswer>(CommandContext&)>;

class CommandTable {
 public:
  void add(std::string name, CommandBody body);
  const CommandBody* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, CommandBody, std::less<>> commands_;
};

}  // namespace services
}  // namespace kerbonix
