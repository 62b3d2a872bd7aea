#include "app/face_end.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/log.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/app_state.hpp"

namespace kerbonix::app {

void close_databases(platform::AppHandle& app, startup::WorkEnded work) {
  // A face told to end at once while its finish closes them waits here until
  // that close is done, so the process never ends in the middle of one.
  static std::mutex closing;
  std::lock_guard lock(closing);
  AppState* state = app.state();
  if (!state) return;
  startup::close_databases(*state, work);
}

void finish_work_and_close(platform::AppHandle& app, std::chrono::milliseconds limit) {
  platform::Runtime& runtime = app.runtime();
  runtime.request_stop();
  const auto unfinished = runtime.wait_for_work_in_flight(limit);
  if (!unfinished.empty()) {
    log_warn("Kerbonix is stopping without waiting longer than {} seconds for: {}. What they left is taken up at the "
             "next start.",
             std::chrono::duration_cast<std::chrono::seconds>(limit).count(), fmt::join(unfinished, "; "));
  }
  close_databases(app, unfinished.empty() ? startup::WorkEnded::finished : startup::WorkEnded::cut_short);
}

}  // namespace kerbonix::app
