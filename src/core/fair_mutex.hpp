#pragma once
// A mutex that serves waiters in the order in which they asked, and that may be
// released from a thread other than the one that locked it (its hold can travel
// between tasks). Used where the writes of one listing, or of one source of a
// listing, must follow one another in arrival order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/lock_order.hpp"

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

  // Its place in the lock order that debug builds check (core/lock_order.hpp);
  // the tag must outlive the mutex. Untagged mutexes are not checked.
  void set_lock_order(const LockOrderTag* tag) { order_.store(tag, std::memory_order_release); }

 private:
  std::atomic<const LockOrderTag*> order_{nullptr};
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

// One FairMutex per key, made when a key is first asked for and dropped when
// the last handle to it goes, so keys that come and go (listing ids) leave
// nothing behind. A handle is a shared_ptr: copies share it, and handles of
// one key compare equal while any of them lives. Keep the handle for as long
// as the mutex is held or waited for.
template <class Key, class Hash = std::hash<Key>>
class KeyedFairMutexes {
 public:
  KeyedFairMutexes() = default;
  KeyedFairMutexes(const KeyedFairMutexes&) = delete;
  KeyedFairMutexes& operator=(const KeyedFairMutexes&) = delete;

  std::shared_ptr<FairMutex> get(Key key) {
    Node* node;
    {
      std::lock_guard hold(state_->mutex);
      node = &*state_->map.try_emplace(std::move(key)).first;
      ++node->second.handles;
    }
    // Made outside the map's lock: should it fail, the deleter runs and takes that lock.
    return std::shared_ptr<FairMutex>(&node->second.mutex, Release{state_, node});
  }

  // Keys with a live handle. For diagnostics and tests.
  std::size_t size() const {
    std::lock_guard hold(state_->mutex);
    return state_->map.size();
  }
  bool empty() const { return size() == 0; }

 private:
  struct Entry {
    FairMutex mutex;
    std::size_t handles = 0;  // guarded by the map's lock
  };
  using State = LockedMap<Key, Entry, Hash>;
  using Node = typename std::unordered_map<Key, Entry, Hash>::value_type;

  // Handles share the map, so one may outlive the owner of the map.
  struct Release {
    std::shared_ptr<State> state;
    Node* node;
    void operator()(FairMutex*) const {
      std::lock_guard hold(state->mutex);
      if (--node->second.handles == 0) state->map.erase(state->map.find(node->first));
    }
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kerbonix
