#pragma once
// The table of the front end's commands and the context a command body runs in.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/json_document.hpp"
#include "services/command_answer.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}

namespace services {

// A command's arguments, one JSON object. Arguments a face received as text
// are kept as read, so that a record among them, at any depth, refuses a field
// given twice; arguments built in code are a JSON value.
class CommandArgs {
 public:
  // Anything but an object counts as no arguments.
  CommandArgs(Json value = Json::object());  // NOLINT(google-explicit-constructor): code passes values
  // `object`, a node of `document`, holds the arguments' object.
  CommandArgs(std::shared_ptr<const records::JsonDocument> document, records::Node object);

  // The argument under `key`, or none when the key is absent; a key given
  // twice is refused with the records' duplicate-field message.
  Result<std::optional<records::Node>> find(std::string_view key) const;
  // As a JSON value (of a key given twice, the last).
  Json to_json() const;
  // The text the arguments were read from, or null for a value.
  const std::shared_ptr<const records::JsonDocument>& document() const { return document_; }

 private:
  Json value_;
  std::shared_ptr<const records::JsonDocument> document_;
  records::Node object_;  // into document_
};

class CommandContext {
 public:
  CommandContext(platform::AppHandle& app, std::string_view name, const CommandArgs& args)
      : app_(app), name_(name), args_(args) {}

  platform::AppHandle& app() const { return app_; }
  std::string_view name() const { return name_; }
  const CommandArgs& args() const { return args_; }
  // The managed state; fails with the shell's message when none is registered.
  Result<AppState*> state() const;

  // The texts a call is rejected with before its body runs.
  std::string invalid_args(std::string_view key, std::string_view reason) const;
  std::string missing_key(std::string_view key) const;

 private:
  platform::AppHandle& app_;
  std::string_view name_;
  const CommandArgs& args_;
};

// Bodies answer Result<Json>, or Result<CommandAnswer> to answer with text.
using CommandBody = std::function<Result<CommandAnswer>(CommandContext&)>;

class CommandTable {
 public:
  void add(std::string name, CommandBody body);
  const CommandBody* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  // Every command's name, in byte order.
  std::vector<std::string_view> names() const;

 private:
  std::map<std::string, CommandBody, std::less<>> commands_;
};

}  // namespace services
}  // namespace kerbonix
