#pragma once
// Helpers for the coordinator tests: waiting for a lock queue to reach a length
// and running a body under a watchdog, so a deadlock fails instead of hanging.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "source_coordinator/async_lock.hpp"

namespace kerbonix::source_coordinator::testing {

inline constexpr std::chrono::seconds kWatchdog{30};

// Ends the process when `future` is not ready within the watchdog time: a
// blocked thread can't be joined, and waiting for it would hang the run.
template <class T>
T await_or_die(std::future<T>& future, const char* what) {
  if (future.wait_for(kWatchdog) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: %s did not finish within 30 s (deadlock?)\n", what);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  return future.get();
}

// Spins until `lock` has `count` holders and waiters.
inline void wait_for_queue(AsyncLock& lock, std::uint64_t count, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (lock.queued() != count) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "watchdog: %s never queued\n", what);
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    std::this_thread::yield();
  }
}

}  // namespace kerbonix::source_coordinator::testing
