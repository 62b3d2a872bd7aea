// The per-key build locks: one plan per foundation key at a time, at most 64
// keys, and a key that finds the registry full waits for a release.

#include "auto_fill/plan/build_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kerbonix::auto_fill::plan {
namespace {

// Spins (yielding) until the condition holds; the other threads only need a
// turn, so no clock is involved.
void wait_until(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

std::string key_of(int i) { return "key-" + std::to_string(i); }

TEST(BuildLockEntry, SharesCreatesPrunesAndReportsFull) {
  BuildLockMap map;
  const BuildLockEntry first = acquire_projection_build_lock_entry(map, "a");
  EXPECT_EQ(first.status, BuildLockEntryStatus::created);
  const BuildLockEntry again = acquire_projection_build_lock_entry(map, "a");
  EXPECT_EQ(again.status, BuildLockEntryStatus::found);
  EXPECT_EQ(again.lock, first.lock);

  // Fill to 64 keys, every one held by someone.
  std::vector<std::shared_ptr<FairMutex>> held = {first.lock};
  for (int i = 1; i < 64; ++i) held.push_back(acquire_projection_build_lock_entry(map, key_of(i)).lock);
  ASSERT_EQ(map.size(), 64u);
  const BuildLockEntry full = acquire_projection_build_lock_entry(map, "new");
  EXPECT_EQ(full.status, BuildLockEntryStatus::full);
  EXPECT_EQ(full.lock, nullptr);
  EXPECT_EQ(map.size(), 64u);

  // One key nobody holds any more makes room, and only that one goes.
  held[10].reset();
  const BuildLockEntry made = acquire_projection_build_lock_entry(map, "new");
  EXPECT_EQ(made.status, BuildLockEntryStatus::created);
  EXPECT_EQ(map.size(), 64u);
  EXPECT_EQ(std::ranges::count_if(map, [](const auto& e) { return e.first == key_of(10); }), 0);
  EXPECT_EQ(map.back().first, "new");
}

TEST(BuildLockRegistry, OneKeyIsBuiltByOnePlanAtATime) {
  ProjectionBuildLockRegistry registry;
  auto first = registry.lock("foundation");
  std::atomic<bool> second_in{false};
  std::thread second([&] {
    auto guard = registry.lock("foundation");
    second_in = true;
  });
  wait_until([&] { return registry.queued("foundation") == 2; });
  EXPECT_FALSE(second_in.load());
  // Another key is not held up.
  { auto other = registry.lock("other"); }
  first.unlock();
  second.join();
  EXPECT_TRUE(second_in.load());
  // Released entries leave the registry.
  EXPECT_EQ(registry.size(), 0u);
}

TEST(BuildLockRegistry, AFullRegistryWakesAWaiterWhenAKeyIsReleased) {
  ProjectionBuildLockRegistry registry;
  std::vector<ProjectionBuildLockRegistry::Guard> guards;
  for (int i = 0; i < 64; ++i) guards.push_back(registry.lock(key_of(i)));
  ASSERT_EQ(registry.size(), 64u);

  std::atomic<bool> in{false};
  std::thread late([&] {
    auto guard = registry.lock("sixty-fifth");
    in = true;
  });
  wait_until([&] { return registry.waiting_for_room() == 1; });
  EXPECT_FALSE(in.load());
  guards[30].unlock();
  late.join();
  EXPECT_TRUE(in.load());
  EXPECT_EQ(registry.waiting_for_room(), 0u);
  EXPECT_EQ(registry.size(), 63u);
  guards.clear();
  EXPECT_EQ(registry.size(), 0u);
}

TEST(BuildLockRegistry, AnEntryStaysWhileAnotherPlanWaitsForIt) {
  ProjectionBuildLockRegistry registry;
  auto first = registry.lock("k");
  std::atomic<bool> second_in{false};
  std::atomic<bool> second_may_leave{false};
  std::thread second([&] {
    auto guard = registry.lock("k");
    second_in = true;
    wait_until([&] { return second_may_leave.load(); });
  });
  wait_until([&] { return registry.queued("k") == 2; });
  first.unlock();
  wait_until([&] { return second_in.load(); });
  // Had the first release dropped the entry the second plan still held, a
  // third plan would get a fresh lock and build the same key at once.
  std::atomic<bool> third_in{false};
  std::thread third([&] {
    auto guard = registry.lock("k");
    third_in = true;
  });
  wait_until([&] { return registry.queued("k") == 2; });
  EXPECT_FALSE(third_in.load());
  second_may_leave = true;
  second.join();
  third.join();
  EXPECT_TRUE(third_in.load());
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
