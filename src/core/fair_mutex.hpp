#pragma once
// A mutex that serves waiters in the order in which they asked, and that may be
// released from a thread other than the one that locked it (its hold can travel
// between tasks). Used where the writes of one listing, or of one source of a
// listing, must follow one another in arrival order.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace kerbonix {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  // The holder and the waiters: 0 when free. For diagnostics and tests.
  std::uint64_t queued();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// A map with its own lock, held for one lookup, insertion or scan only.
template <class Key, class Value, class Hash = std::hash<Key>>
struct LockedMap {
  std::mutex mutex;
  std::unordered_map<Key, Value, Hash> map;
};

}  // namespace kerbonix
