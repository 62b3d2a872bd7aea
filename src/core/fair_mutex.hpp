#pragma once
// A mutex that serves waiters in the order in which they asked. Used where the
// writes of one listing must follow one another in arrival order.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kerbonix {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace kerbonix
