/*
 * Checks when a thread pool adds, reuses and drops threads, and what becomes of tasks that queue,
 * throw or outlast the pool's scope. Several tests park tasks at a gate through `park`, so that
 * threads stay busy while `stats()` is read, then open the gate and poll until the counters or
 * results settle. State that tasks capture by reference has to outlive them, so the order of
 * declarations and the waits at the end of a scope matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate.hpp"
#include "platform/elastic_pool.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::platform {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::spin_until;

// Long enough that no thread leaves for idleness during a test, which keeps exact thread counts
// meaningful.
constexpr auto kLongIdle = std::chrono::minutes(10);

// Posts `count` tasks that each wait at the gate; returns once all have started.
void park(ElasticPool& pool, int count, const Gate& gate, std::atomic<int>& started) {
  // The counter may carry over from an earlier burst: a second call with 64 tasks begins at 64 and
  // waits for 128.
  const int before = started.load();
  for (int i = 0; i < count; ++i) {
    pool.post([passage = gate.passage(), &started] {
      ++started;
      passage.wait();
    });
  }
  // A fatal assertion needs a function returning void, and it ends only this helper, not the test
  // that called it.
  ASSERT_TRUE(spin_until([&] { return started.load() == before + count; }))
      << started.load() - before << " of " << count << " parked tasks started";
}

TEST(ElasticPool, EveryWaitingTaskGetsAThreadAndIdleThreadsAreReused) {
  ElasticPool pool(512, kLongIdle);
  std::atomic<int> started{0};
  {
    Gate gate;
    park(pool, 64, gate, started);
    EXPECT_EQ(pool.stats().threads, 64u);
    gate.open();
    // Without this wait, threads still finishing the first burst would not be idle yet, and the
    // second could add more.
    ASSERT_TRUE(spin_until([&] { return pool.stats().idle == 64; }));
  }
  // A second burst of the same size finds 64 idle threads: none is added.
  Gate gate;
  // This gate is declared after the pool, so it goes first and releases the parked tasks before
  // the pool is destroyed.
  park(pool, 64, gate, started);
  EXPECT_EQ(pool.stats().threads, 64u);
}

TEST(ElasticPool, TasksOneAfterAnotherShareOneThread) {
  ElasticPool pool(512, kLongIdle);
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    std::promise<std::thread::id> ran;
    pool.post([&ran] { ran.set_value(std::this_thread::get_id()); });
    threads.insert(ran.get_future().get());
    // Back at the queue before the next task comes.
    ASSERT_TRUE(spin_until([&] { return pool.stats().idle == 1; }));
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(pool.stats().threads, 1u);
}

TEST(ElasticPool, BeyondTheCapTasksQueueAndStillRun) {
  constexpr std::size_t kCap = 3;
  ElasticPool pool(kCap, kLongIdle);
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<int> done{0};
  Gate gate;
  park(pool, kCap, gate, started);
  for (int i = 0; i < 10; ++i) {
    pool.post([&] {
      const int now = ++running;
      int seen = most_running.load();
      // A failed exchange reloads `seen`: with now 3 and seen 2, if another task stores 3 first,
      // seen becomes 3 and the loop ends.
      while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
      }
      --running;
      ++done;
    });
  }
  // The three parked tasks occupy the whole cap, so these numbers can't move until the gate opens.
  const auto waiting = pool.stats();
  EXPECT_EQ(waiting.threads, kCap);
  EXPECT_EQ(waiting.queued, 10u);
  EXPECT_EQ(done.load(), 0);

  gate.open();
  ASSERT_TRUE(spin_until([&] { return done.load() == 10; })) << done.load() << " of 10 queued tasks ran";
  // Such short tasks may not overlap, so only the upper bound is certain.
  EXPECT_LE(most_running.load(), static_cast<int>(kCap));
  EXPECT_LE(pool.stats().threads, kCap);
}

TEST(ElasticPool, QueuedTasksStartInTheOrderTheyCame) {
  ElasticPool pool(1, kLongIdle);
  std::atomic<int> started{0};
  std::mutex lock;
  std::vector<int> order;
  Gate gate;
  // With the only thread parked, all ten tasks are queued before the first can run.
  park(pool, 1, gate, started);
  for (int i = 0; i < 10; ++i) {
    pool.post([&, i] {
      std::lock_guard guard(lock);
      order.push_back(i);
    });
  }
  gate.open();
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard guard(lock);
    return order.size() == 10;
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ElasticPool, AThrowingTaskIsReportedAndItsThreadGoesOn) {
  ElasticPool pool(1, kLongIdle);
  ::testing::internal::CaptureStderr();
  std::promise<std::thread::id> before;
  std::promise<std::thread::id> after;
  pool.post([&] { before.set_value(std::this_thread::get_id()); });
  pool.post([] { throw std::runtime_error("listing write failed"); });
  pool.post([] { throw 7; });
  pool.post([&] { after.set_value(std::this_thread::get_id()); });
  auto after_id = after.get_future();
  // One thread takes tasks in order, so once the last has answered, both throws have been reported
  // and stderr can be read.
  ASSERT_EQ(after_id.wait_for(30s), std::future_status::ready);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(after_id.get(), before.get_future().get());
  EXPECT_NE(err.find("Background task failed: listing write failed\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Background task failed.\n"), std::string::npos) << err;
}

TEST(ElasticPool, IdleThreadsLeaveAndALaterTaskStartsAnother) {
  ElasticPool pool(512, 1ms);
  std::atomic<int> started{0};
  {
    Gate gate;
    park(pool, 3, gate, started);
    // Parked threads are busy, not idle, so the 1 ms limit does not reduce this count.
    EXPECT_EQ(pool.stats().threads, 3u);
  }
  ASSERT_TRUE(spin_until([&] { return pool.stats().threads == 0; })) << pool.stats().threads << " threads stayed";

  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(spin_until([&] { return pool.stats().threads == 0; }));
}

TEST(ElasticPool, DestroyingThePoolRunsWhatIsQueuedAndWhatThoseQueue) {
  std::atomic<int> ran{0};
  {
    ElasticPool pool(1, kLongIdle);
    for (int i = 0; i < 10; ++i) {
      pool.post([&] {
        ++ran;
        pool.post([&] { ++ran; });
      });
    }
  }
  // Ten tasks each post one more, some possibly during destruction: 10 + 10 = 20.
  EXPECT_EQ(ran.load(), 20);
}

TEST(ElasticPool, ItsThreadsAreKnownAsTaskThreads) {
  ElasticPool pool(4, kLongIdle);
  std::promise<bool> inside;
  pool.post([&] { inside.set_value(ElasticPool::on_pool_thread()); });
  EXPECT_TRUE(inside.get_future().get());
  EXPECT_FALSE(ElasticPool::on_pool_thread());
}

}  // namespace
}  // namespace kerbonix::platform
