#pragma once
// Waits for a state that other threads bring about, without sleeping: yields
// until `condition` holds or the watchdog time has passed, and says which.

#include <chrono>
#include <thread>

namespace kerbonix::testing {

template <class Condition>
bool spin_until(Condition&& condition, std::chrono::milliseconds watchdog = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + watchdog;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace kerbonix::testing
