#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cpu_pool.hpp"
#include "core/clock.hpp"
#include "gate.hpp"
#include "platform/runtime.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::platform {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::spin_until;

struct Where {
  std::thread::id thread;
  bool task_thread;
  bool cpu_thread;
};

Where here() { return {std::this_thread::get_id(), Runtime::on_task_thread(), common::CpuPool::on_pool_thread()}; }

TEST(Runtime, EachKindOfWorkRunsOnItsOwnPool) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.cpu_threads(), 2u);
  std::promise<Where> spawned, blocking, cpu, timed;
  runtime.spawn([&] { spawned.set_value(here()); });
  runtime.spawn_blocking([&] { blocking.set_value(here()); });
  runtime.spawn_cpu([&] { cpu.set_value(here()); });
  runtime.spawn_after(1ms, [&] { timed.set_value(here()); });
  for (auto* p : {&spawned, &blocking, &timed}) {
    const Where w = p->get_future().get();
    EXPECT_TRUE(w.task_thread);
    EXPECT_FALSE(w.cpu_thread);
  }
  const Where w = cpu.get_future().get();
  EXPECT_TRUE(w.cpu_thread);
  EXPECT_FALSE(w.task_thread);
}

// A command that runs blocking work waits on its own thread: with every
// command parked inside run_blocking, the fixed pool is still free.
TEST(Runtime, RunBlockingFromATaskRunsInlineAndLeavesTheFixedPoolFree) {
  Runtime runtime(1);
  Gate gate;
  std::atomic<int> inside{0};
  std::atomic<int> inline_runs{0};
  for (int i = 0; i < 8; ++i) {
    runtime.spawn([&runtime, &inside, &inline_runs, passage = gate.passage()] {
      const auto caller = std::this_thread::get_id();
      runtime.run_blocking([&] {
        if (std::this_thread::get_id() == caller) ++inline_runs;
        ++inside;
        passage.wait();
      });
    });
  }
  ASSERT_TRUE(spin_until([&] { return inside.load() == 8; }));
  std::promise<void> cpu_ran;
  runtime.spawn_cpu([&] { cpu_ran.set_value(); });
  EXPECT_EQ(cpu_ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(inline_runs.load(), 8);
}

TEST(Runtime, RunBlockingAndBlockOnFromOutsideRunOnATaskThreadAndPassTheResultBack) {
  Runtime runtime(1);
  const Where blocking = runtime.run_blocking(here);
  EXPECT_TRUE(blocking.task_thread);
  EXPECT_NE(blocking.thread, std::this_thread::get_id());
  EXPECT_EQ(runtime.block_on([] { return std::string("state"); }), "state");
  EXPECT_THROW(runtime.block_on([]() -> int { throw std::runtime_error("database locked"); }), std::runtime_error);
}

// The timer thread only hands work on: a timed task that waits does not hold
// back the next timer.
TEST(Runtime, ATimedTaskThatWaitsDoesNotHoldBackLaterTimers) {
  Runtime runtime(1);
  Gate gate;
  std::promise<void> first_waiting, second_ran;
  runtime.spawn_after(0ms, [&, passage = gate.passage()] {
    first_waiting.set_value();
    passage.wait();
  });
  first_waiting.get_future().wait();
  runtime.spawn_after(1ms, [&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, AThrowingTaskOnEitherPoolIsReportedAndThePoolGoesOn) {
  Runtime runtime(1, 1);
  ::testing::internal::CaptureStderr();
  std::promise<void> task_after, cpu_after;
  runtime.spawn([] { throw std::runtime_error("request timed out"); });
  runtime.spawn([&] { task_after.set_value(); });
  runtime.spawn_cpu([] { throw std::runtime_error("decode failed"); });
  runtime.spawn_cpu([&] { cpu_after.set_value(); });
  const bool both = task_after.get_future().wait_for(30s) == std::future_status::ready &&
                    cpu_after.get_future().wait_for(30s) == std::future_status::ready;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(both);
  EXPECT_NE(err.find("Background task failed: request timed out\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Background task failed: decode failed\n"), std::string::npos) << err;
}

// A face that ends its process after one command waits for the work the
// command left behind, and for what that work starts in turn; a limit of zero
// answers at once with what is unfinished.
TEST(Runtime, FollowUpWorkIsAwaitedUntilItAndWhatItStartsHaveEnded) {
  using Names = std::vector<std::string>;
  Runtime runtime(1);
  Gate refresh_gate, confidence_gate;
  EXPECT_EQ(runtime.wait_for_follow_ups(0ms), Names{});

  std::promise<void> confidence_started;
  runtime.spawn_follow_up("the refresh", [&runtime, &confidence_started, passage = refresh_gate.passage(),
                                          confidence = confidence_gate.passage()] {
    passage.wait();
    runtime.spawn_follow_up("the confidence", [&confidence_started, confidence] {
      confidence_started.set_value();
      confidence.wait();
    });
  });
  runtime.spawn_follow_up("the failing one", [] { throw std::runtime_error("disk full"); });
  // Plain tasks are not follow-ups.
  runtime.spawn([passage = refresh_gate.passage()] { passage.wait(); });

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spin_until([&] { return runtime.wait_for_follow_ups(0ms) == Names{"the refresh"}; }));
  refresh_gate.open();
  confidence_started.get_future().wait();
  EXPECT_EQ(runtime.wait_for_follow_ups(0ms), Names{"the confidence"});
  confidence_gate.open();
  EXPECT_EQ(runtime.wait_for_follow_ups(30s), Names{});
  ::testing::internal::GetCapturedStderr();
}

// A face that stops lets its commands finish as well as their follow-up
// work; the wait for follow-ups alone (invoke's, after its answer) passes
// over commands.
TEST(Runtime, AStoppingFaceWaitsForItsCommandsAndTheirFollowUpWork) {
  using Names = std::vector<std::string>;
  Runtime runtime(1);
  Gate command_gate, follow_up_gate;
  EXPECT_EQ(runtime.wait_for_work_in_flight(0ms), Names{});
  runtime.spawn_follow_up("the refresh", [passage = follow_up_gate.passage()] { passage.wait(); });
  runtime.spawn_command("the command import_photos", [passage = command_gate.passage()] { passage.wait(); });
  runtime.spawn_command("the command that fails", [] { throw std::runtime_error("disk full"); });

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spin_until(
      [&] { return runtime.wait_for_work_in_flight(0ms) == Names{"the command import_photos", "the refresh"}; }));
  EXPECT_EQ(runtime.wait_for_follow_ups(0ms), Names{"the refresh"});
  follow_up_gate.open();
  EXPECT_EQ(runtime.wait_for_follow_ups(30s), Names{});
  EXPECT_EQ(runtime.wait_for_work_in_flight(50ms), Names{"the command import_photos"});
  command_gate.open();
  EXPECT_EQ(runtime.wait_for_work_in_flight(30s), Names{});
  ::testing::internal::GetCapturedStderr();
}

TEST(Runtime, DestroyingTheRuntimeWaitsForItsTasksAndDropsTimersNotYetDue) {
  std::atomic<int> ran{0};
  std::atomic<bool> timer_ran{false};
  {
    Runtime runtime(1);
    runtime.spawn_after(std::chrono::hours(1), [&] { timer_ran = true; });
    for (int i = 0; i < 5; ++i) {
      runtime.spawn([&] {
        ++ran;
        runtime.spawn_cpu([&] { ++ran; });
      });
    }
  }
  EXPECT_EQ(ran.load(), 10);
  EXPECT_FALSE(timer_ran.load());
}

// A task's pause before its work ends when the runtime begins to stop, and the
// work still runs while the runtime drains: a start-up's background upkeep
// never holds up the end of a short session.
TEST(Runtime, APauseOnTheStopTokenEndsWhenTheRuntimeStopsAndTheTaskStillFinishes) {
  std::promise<void> pausing;
  std::atomic<int> whole_pause{-1};
  std::atomic<bool> finished{false};
  {
    Runtime runtime(1);
    runtime.spawn_blocking([&, stop = runtime.stop_token()] {
      pausing.set_value();
      whole_pause = sleep_for(std::chrono::hours(1), stop) ? 1 : 0;
      finished = true;
    });
    pausing.get_future().wait();
    EXPECT_TRUE(sleep_for(1ms, runtime.stop_token())) << "a pause no stop ends runs its whole time";
  }
  EXPECT_EQ(whole_pause.load(), 0);
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace kerbonix::platform
