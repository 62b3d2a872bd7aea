#include "app/faces/cli/invoke_face.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <future>

#include "app/dispatch.hpp"
#include "app/face_end.hpp"
#include "app/shell_commands.hpp"
#include "app/invoke_args.hpp"
#include "app/setup_hook.hpp"
#include "startup/interrupted_work.hpp"
#include "core/log.hpp"
#include "platform/runtime.hpp"
#include "platform/shell.hpp"

namespace kerbonix::faces::cli {

using namespace platform;

namespace {

class InvokeShell final : public HeadlessShell {
 public:
  InvokeShell(std::vector<std::string> process_args, bool print_events)
      : HeadlessShell(std::move(process_args)), print_events_(print_events) {}

  Result<void> emit(std::string_view event, const Json& payload) override {
    if (print_events_) log_info("event {} {}", event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    return {};
  }

 private:
  bool print_events_;
};

// How long the process stays for the work a command left to run after it
// answered: the longest is a publish whose promotion waits 30 seconds and is
// then retried ten times 30 seconds apart while eBay is not ready, so a script
// finds the outcome stored when invoke returns.
constexpr std::chrono::seconds kFollowUpLimit{600};

void print_failure(const Json& message) {
  std::string text = message.is_string() ? message.get<std::string>()
                                         : message.dump(-1, ' ', false, Json::error_handler_t::replace);
  log_error(text);
}

// The process ends right after this face returns, and with it every task still
// running: what the command scheduled (a provenance refresh after a commit,
// the publishing worker, a promotion job and its retries) is waited for here,
// within the limit, and what is left is named. Answers how the work ended.
startup::WorkEnded wait_for_follow_ups(platform::Runtime& runtime) {
  const auto unfinished = runtime.wait_for_follow_ups(kFollowUpLimit);
  if (unfinished.empty()) return startup::WorkEnded::finished;
  log_error("Kerbonix waited {} seconds for the work the command left to run and ends without finishing it: {}. "
            "The command's own changes are saved.",
            kFollowUpLimit.count(), fmt::join(unfinished, "; "));
  return startup::WorkEnded::cut_short;
}

}  // namespace

std::string command_list_text() {
  const services::CommandTable& table = app::command_table();
  std::string out;
  for (std::string_view name : table.names()) {
    out += name;
    for (const services::CommandArgument& argument : *table.arguments(name)) {
      out += argument.required ? fmt::format(" {}", argument.key) : fmt::format(" [{}]", argument.key);
    }
    out += '\n';
  }
  return out;
}

int run_invoke_face(const app::ApplicationContext& context, const InvokeRequest& request,
                    std::vector<std::string> process_args) {
  // A script reads the whole of what a command says, however late it starts
  // reading: the message, and with --events every event, wait for the reader.
  set_log_waits_for_reader(true);
  auto args = app::parse_invoke_args(request.args_json);
  if (!args) {
    log_error(args.error().message);
    return 2;
  }
  // Lives until the process ends: the command's background tasks hold on to it.
  auto* shell = new InvokeShell(std::move(process_args), request.print_events);
  if (!app::run_setup_hook(*shell)) return 1;
  // One command is no place to carry on a crash's publishing or promotion.
  startup::report_interrupted_work(*shell->state());

  // Shared with the responder, so a task that ends without answering breaks
  // the promise instead of leaving us waiting forever.
  auto reply = std::make_shared<std::promise<std::pair<bool, app::CommandAnswer>>>();
  auto replied = reply->get_future();
  app::Responder responder = [reply](bool ok, app::CommandAnswer answer) {
    reply->set_value({ok, std::move(answer)});
  };
  bool started = true;
  if (app::is_shell_command(request.command)) {
    app::route_shell_command(*shell, context, request.command, std::move(*args), std::move(responder));
  } else {
    started = app::dispatch_command(*shell, request.command, std::move(*args), std::move(responder));
  }
  if (!started) {
    print_failure(app::not_found_message(request.command));
    app::close_databases(*shell);
    return 1;
  }
  std::pair<bool, app::CommandAnswer> answer{false, Json()};
  try {
    answer = replied.get();
  } catch (const std::future_error&) {
    answer = {false, Json(request.command + " ended without an answer")};
  }
  auto& [ok, value] = answer;
  if (!ok) {
    print_failure(Json(std::move(value)));
  } else if (const std::string* text = value.raw_text()) {
    // Text answers are written as they came: they can be large.
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\n', stdout);
  } else {
    std::printf("%s\n", services::answer_text(*value.value()).c_str());
  }
  std::fflush(stdout);
  app::close_databases(*shell, wait_for_follow_ups(shell->runtime()));
  return ok ? 0 : 1;
}

}  // namespace kerbonix::faces::cli
