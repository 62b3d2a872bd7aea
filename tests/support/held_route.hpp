#pragma once
// A fake cloud route that answers only once the test lets it go: a command
// that calls it stays in flight for as long as the test needs.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class HeldRoute {
 public:
  FakeResponse wait(const FakeRequest&) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return FakeResponse{200, R"({"ok":true})"};
  }
  bool wait_for_arrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

}  // namespace kerbonix::testing
