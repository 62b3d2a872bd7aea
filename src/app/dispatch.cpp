/*
 * Looks up a command by name, runs it as a task and passes its result or error message to the
 * responder. dispatch_command does the lookup and starts the task; run_command executes the body
 * inside it and turns failures and exceptions into a rejection. Around that, the sizes of the
 * arguments and the answer are estimated, so that freed memory is given back after large
 * exchanges.
 */
#include "app/dispatch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "core/memory.hpp"
#include "services/command_table.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::app {

using services::CommandBody;
using services::CommandContext;

namespace {

// Whether the value holds kLargeExchangeBytes or more, told without walking
// more of it than that.
bool is_large(const Json& value) {
  // An estimate that adds node sizes and text lengths. The explicit list replaces recursion, so
  // deep nesting uses no call stack, and counting children as they are queued stops a wide array
  // from filling the list far past the limit.
  std::size_t bytes = 0;
  std::vector<const Json*> pending{&value};
  while (!pending.empty() && bytes < kLargeExchangeBytes) {
    const Json* node = pending.back();
    pending.pop_back();
    bytes += sizeof(Json);
    if (node->is_string()) {
      bytes += node->get_ref<const std::string&>().size();
    } else if (node->is_object()) {
      for (auto it = node->begin(); it != node->end() && bytes < kLargeExchangeBytes; ++it) {
        bytes += it.key().size() + sizeof(Json);
        pending.push_back(&it.value());
      }
    } else if (node->is_array()) {
      for (auto it = node->begin(); it != node->end() && bytes < kLargeExchangeBytes; ++it) {
        bytes += sizeof(Json);
        pending.push_back(&*it);
      }
    } else if (node->is_binary()) {
      bytes += node->get_binary().size();
    }
  }
  return bytes >= kLargeExchangeBytes;
}

bool is_large(const CommandArgs& args) {
  // A document knows the length of its text, which spares building a Json value just to measure
  // it.
  if (const auto& document = args.document()) return document->text_bytes() >= kLargeExchangeBytes;
  return is_large(args.to_json());
}

bool is_large(const CommandAnswer& answer) {
  if (const std::string* text = answer.raw_text()) return text->size() >= kLargeExchangeBytes;
  return answer.value() != nullptr && is_large(*answer.value());
}

}  // namespace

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
  // The try covers the body but not the responder calls below. If the responder threw inside it,
  // the call would be answered a second time as a failure.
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
    responder(false, Json(result.error().message));
  }
}

bool dispatch_command(platform::AppHandle& app, std::string name, CommandArgs args, Responder responder) {
  return dispatch_command(command_table(), app, std::move(name), std::move(args), std::move(responder));
}

bool dispatch_command(const CommandTable& table, platform::AppHandle& app, std::string name, CommandArgs args,
                      Responder responder) {
  // Checked before a task is started, so an unknown name is reported to the caller by the return
  // value and the responder stays unused.
  if (!table.find(name)) return false;
  // Built before the lambda's captures, which move name away.
  std::string what = fmt::format("the command {}", name);
  // The table and the app are captured by reference and must outlive the task; the name, arguments
  // and responder move into it.
  app.runtime().spawn_command(std::move(what), [&table, &app, name = std::move(name), args = std::move(args),
                                                responder = std::move(responder)]() mutable {
    bool large = is_large(args);
    {
      // Gone before the memory is given back.
      CommandArgs own = std::move(args);
      run_command(table, app, name, own, [&](bool ok, CommandAnswer answer) {
        // Measured before the answer is moved into the responder. Arguments already found large
        // make this second walk unnecessary.
        large = large || is_large(answer);
        responder(ok, std::move(answer));
      });
    }
    if (large) give_back_freed_memory();
  });
  return true;
}

}  // namespace kerbonix::app
