/*
 * Tests a map that hands out one shared FairMutex per key and forgets the key when the last handle
 * to it is gone. The tests watch size() and empty() while handles are copied, reset and held by
 * waiting threads, and check that two holders of one key are never inside together. In each scope
 * the handle is declared before the guard, so the mutex is unlocked before the handle that keeps
 * it alive is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/fair_mutex.hpp"

namespace kerbonix {
namespace {

using Locks = KeyedFairMutexes<std::string>;

// The count includes the holder, so one holder and one waiter make 2. A failed assertion leaves
// only this function, and the deadline keeps a lost waiter from hanging the run.
void wait_for_queue(FairMutex& mutex, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (mutex.queued() != count) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the waiter never queued";
    std::this_thread::yield();
  }
}

TEST(KeyedFairMutexes, AKeyLastsAsLongAsAHandleToIt) {
  Locks locks;
  for (int i = 0; i < 500; ++i) {
    auto handle = locks.get("listing-" + std::to_string(i) + std::string(1000, 'x'));
    std::lock_guard held(*handle);
    // The handle of each round dies before the next one starts, so the map stays at one key
    // instead of growing to 500.
    EXPECT_EQ(locks.size(), 1u);
  }
  EXPECT_TRUE(locks.empty());

  auto first = locks.get("L");
  EXPECT_EQ(locks.get("L"), first);
  // The handle to "M" is a temporary that ends with this statement, which is why a single key is
  // left when the size is checked below.
  EXPECT_NE(locks.get("M"), first);
  auto copy = first;
  first.reset();
  EXPECT_EQ(locks.size(), 1u) << "a copy still holds the key";
  EXPECT_EQ(locks.get("L"), copy);
  copy.reset();
  EXPECT_TRUE(locks.empty());
}

TEST(KeyedFairMutexes, AWaiterKeepsTheKeyAndIsExcludedUntilTheHolderLetsGo) {
  Locks locks;
  auto holder = locks.get("L");
  holder->lock();
  std::atomic<bool> entered{false};
  auto waiter = std::async(std::launch::async, [&] {
    auto handle = locks.get("L");
    std::lock_guard held(*handle);
    entered = true;
  });
  // Without this wait, entered could be false merely because the thread had not started yet.
  wait_for_queue(*holder, 2);
  EXPECT_FALSE(locks.get("L")->try_lock()) << "a second holder got in";
  EXPECT_FALSE(entered);

  holder->unlock();
  // From here only the waiter's own handle can keep the key, so the map is empty once the waiter
  // has finished.
  holder.reset();
  waiter.get();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(locks.empty());
}

TEST(KeyedFairMutexes, ConcurrentHoldersOfOneKeyExcludeEachOtherAndLeaveNothingBehind) {
  Locks locks;
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  constexpr int kSharedKeys = 3;
  std::vector<std::atomic<int>> inside(kSharedKeys);
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Keys of its own come and go between the shared ones, which always have waiters.
        {
          auto own = locks.get("own-" + std::to_string(t) + "-" + std::to_string(r));
          std::lock_guard held(*own);
        }
        // In any one round threads 0, 3 and 6 ask for the same key, and so do 1, 4 and 7, which
        // keeps the shared keys contended.
        const int k = (t + r) % kSharedKeys;
        auto handle = locks.get("shared-" + std::to_string(k));
        std::unique_lock held(*handle);
        // fetch_add returns the count from before, so anything but 0 means another thread is
        // inside. The yield that follows gives such a thread time to show up.
        if (inside[k].fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside[k].fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_TRUE(locks.empty()) << locks.size() << " keys left";
}

TEST(KeyedFairMutexes, AHandleMayOutliveTheMapThatMadeIt) {
  auto locks = std::make_unique<Locks>();
  auto handle = locks->get("L");
  // The handle must keep the mutex alive by itself, and its release at the end of the test must
  // not reach into the destroyed map.
  locks.reset();
  std::lock_guard held(*handle);
  EXPECT_EQ(handle->queued(), 1u);
}

}  // namespace
}  // namespace kerbonix
