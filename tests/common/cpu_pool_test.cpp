#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/cpu_pool.hpp"
#include "common/parallel.hpp"

namespace kerbonix::common {
namespace {

// The fan-outs a pool task may start, each checked for its full result.
bool nested_runs_complete() {
  std::vector<int> items(40);
  for (int i = 0; i < 40; ++i) items[i] = i;
  const auto doubled = [](std::span<const int> es, std::span<const int>, const int& factor) {
    std::vector<int> out;
    for (int e : es) out.push_back(e * factor);
    return out;
  };
  const std::vector<int> chunked = run_chunked(items, items, 3, 2, doubled, "nested chunk failed");
  const auto variants = run_per_variant(10, [](std::uint8_t v, const int& base) { return base + v; }, "x");
  const auto picked = run_indexed(items, 8, 0, [](std::size_t, const int& v, const int&) -> std::optional<int> {
    return v % 2 == 0 ? std::optional<int>(v) : std::nullopt;
  });
  bool ok = chunked.size() == 40 && variants == std::array<int, 4>{10, 11, 12, 13} && picked.size() == 20;
  for (int i = 0; ok && i < 40; ++i) ok = chunked[i] == 2 * i;
  return ok;
}

// Every thread of the shared pool starts a fan-out at the same time. Were the
// pieces queued behind those very threads and waited for, none would ever run.
TEST(CpuPool, FanOutsStartedFromEveryPoolThreadAtOnceComplete) {
  CpuPool& pool = CpuPool::shared();
  const unsigned n = pool.size();
  // Owned by the tasks too: should they hang, the test's frame may go first.
  auto all_in = std::make_shared<std::latch>(n);
  std::vector<std::shared_ptr<std::promise<bool>>> results;
  for (unsigned i = 0; i < n; ++i) {
    auto result = std::make_shared<std::promise<bool>>();
    results.push_back(result);
    pool.post([all_in, result] {
      // Holding every pool thread at once (tasks normally never wait here).
      all_in->arrive_and_wait();
      result->set_value(nested_runs_complete());
    });
  }
  for (auto& result : results) {
    auto done = result->get_future();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "watchdog: fan-outs inside the CPU pool did not finish within 30 s (deadlock)\n");
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    EXPECT_TRUE(done.get());
  }
}

TEST(CpuPool, RunAllFromOutsideUsesThePoolAndFromInsideRunsInline) {
  CpuPool pool(2);
  std::vector<std::thread::id> outside(6);
  pool.run_all(outside.size(), [&](std::size_t i) { outside[i] = std::this_thread::get_id(); });
  for (const auto& id : outside) EXPECT_NE(id, std::this_thread::get_id());

  std::promise<std::vector<bool>> inside;
  pool.post([&] {
    std::vector<bool> same(6);
    const auto self = std::this_thread::get_id();
    pool.run_all(same.size(), [&](std::size_t i) { same[i] = std::this_thread::get_id() == self; });
    inside.set_value(same);
  });
  EXPECT_EQ(inside.get_future().get(), std::vector<bool>(6, true));
}

}  // namespace
}  // namespace kerbonix::common
