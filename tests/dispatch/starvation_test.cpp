/*
 * Checks that commands blocked on a shared lock do not use up the runtime's threads. The test
 * holds a FairMutex, dispatches 64 commands that need it, and waits until they are all queued
 * before asking for an unrelated answer. Each answer travels from the command's callback through a
 * promise to a future, so the test thread can wait with a time limit. Releasing the lock then lets
 * the queued commands through, while two atomic counters record whether any of them overlapped.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "services/command_table.hpp"
#include "app/dispatch.hpp"
#include "core/fair_mutex.hpp"
#include "platform/runtime.hpp"
#include "support/recording_app_handle.hpp"
#include "support/spin_wait.hpp"
#include "support/command_answer.hpp"

namespace kerbonix {
namespace {

using Answer = testing::CommandAnswer;

std::future<Answer> dispatch(const services::CommandTable& table, testing::RecordingAppHandle& app, const char* name) {
  // A promise can only be moved; holding it by shared pointer keeps the callback copyable and the
  // promise alive until the answer is set.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  const bool handled = app::dispatch_command(table, app, name, Json::object(),
                                             [promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
  EXPECT_TRUE(handled) << name;
  return future;
}

// Many commands waiting on one listing's write lock hold a thread each, not the
// runtime: an unrelated command still answers at once, and once the lock is
// free every waiting command finishes, one at a time.
TEST(DispatchStarvation, CommandsWaitingOnOneListingLockLeaveOtherCommandsAnswering) {
  constexpr int kWaiting = 64;
  FairMutex listing_lock;
  std::atomic<int> holders{0};
  std::atomic<int> most_holders{0};
  services::CommandTable table;
  table.add("save_listing", [&](services::CommandContext&) -> Result<Json> {
    std::lock_guard guard(listing_lock);
    const int now = ++holders;
    int seen = most_holders.load();
    // Raises the maximum without losing another thread's higher value: a failed exchange reloads
    // seen, so with now = 2 and seen reloaded as 3 the loop ends.
    while (now > seen && !most_holders.compare_exchange_weak(seen, now)) {
    }
    --holders;
    return Json("saved");
  });
  table.add("get_settings", [](services::CommandContext&) -> Result<Json> { return Json("settings"); });

  testing::RecordingAppHandle::Options options;
  // Far fewer threads than the 64 waiting commands, so blocking on runtime threads would leave
  // none for get_settings.
  options.cpu_threads = 2;
  testing::RecordingAppHandle app(options);
  ASSERT_EQ(app.runtime().cpu_threads(), 2u);

  listing_lock.lock();
  std::vector<std::future<Answer>> saves;
  for (int i = 0; i < kWaiting; ++i) saves.push_back(dispatch(table, app, "save_listing"));
  // The test's hold and every command's wait.
  const bool all_waiting = testing::spin_until([&] { return listing_lock.queued() == kWaiting + 1; });
  // Not an ASSERT: returning here would skip the unlock and leave commands waiting on a mutex
  // about to be destroyed.
  EXPECT_TRUE(all_waiting) << listing_lock.queued() - 1 << " of " << kWaiting << " commands reached the lock";

  if (all_waiting) {
    const auto asked = std::chrono::steady_clock::now();
    auto settings = dispatch(table, app, "get_settings");
    const bool answered = settings.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(answered) << "an unrelated command waited behind the blocked ones";
    EXPECT_LT(waited, std::chrono::seconds(5));
    if (answered) {
      const Answer answer = settings.get();
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.value, Json("settings"));
    }
  }

  listing_lock.unlock();
  int saved = 0;
  for (auto& save : saves) {
    // An answer that never comes is skipped, since get() would block, and shows up as a count
    // below 64.
    if (save.wait_for(std::chrono::seconds(30)) != std::future_status::ready) continue;
    const Answer answer = save.get();
    if (answer.ok && answer.value == Json("saved")) ++saved;
  }
  EXPECT_EQ(saved, kWaiting);
  EXPECT_EQ(most_holders.load(), 1);
}

}  // namespace
}  // namespace kerbonix
