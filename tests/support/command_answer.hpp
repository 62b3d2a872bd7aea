#pragma once
// A command run to its end on the calling thread, with what it answered.

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "platform/app_handle.hpp"

namespace kerbonix::testing {

struct CommandAnswer {
  bool ok = false;
  Json value;
};

inline CommandAnswer run_command_answer(platform::AppHandle& app, std::string_view name, const Json& args) {
  CommandAnswer answer;
  app::run_command(app, name, args, [&](bool ok, Json value) {
    answer.ok = ok;
    answer.value = std::move(value);
  });
  return answer;
}

}  // namespace kerbonix::testing
