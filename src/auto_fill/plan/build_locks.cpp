#include "auto_fill/plan/build_locks.hpp"

#include <algorithm>

namespace kerbonix::auto_fill::plan {

BuildLockEntry acquire_projection_build_lock_entry(BuildLockMap& map, std::string_view key) {
  const auto same_key = [&](const auto& entry) { return entry.first == key; };
  if (auto found = std::ranges::find_if(map, same_key); found != map.end()) {
    return {found->second, BuildLockEntryStatus::found};
  }
  if (map.size() >= kBuildLockRegistryCapacity) {
    // Only the map's own reference left: nobody holds or waits for this key.
    const auto idle = std::ranges::find_if(map, [](const auto& entry) { return entry.second.use_count() == 1; });
    if (idle != map.end()) map.erase(idle);
    if (map.size() >= kBuildLockRegistryCapacity) return {nullptr, BuildLockEntryStatus::full};
  }
  auto lock = std::make_shared<FairMutex>();
  map.emplace_back(std::string(key), lock);
  return {std::move(lock), BuildLockEntryStatus::created};
}

ProjectionBuildLockRegistry::Guard::Guard(Guard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      key_(std::move(other.key_)),
      lock_(std::move(other.lock_)) {}

ProjectionBuildLockRegistry::Guard& ProjectionBuildLockRegistry::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    registry_ = std::exchange(other.registry_, nullptr);
    key_ = std::move(other.key_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

ProjectionBuildLockRegistry::Guard::~Guard() { unlock(); }

void ProjectionBuildLockRegistry::Guard::unlock() {
  if (!lock_) return;
  lock_->unlock();
  registry_->release(key_, std::move(lock_));
  lock_ = nullptr;
  registry_ = nullptr;
}

ProjectionBuildLockRegistry::Guard ProjectionBuildLockRegistry::lock(std::string_view key) {
  std::shared_ptr<FairMutex> lock;
  bool room_left = false;
  {
    std::unique_lock hold(mutex_);
    for (;;) {
      BuildLockEntry entry = acquire_projection_build_lock_entry(map_, key);
      if (entry.status != BuildLockEntryStatus::full) {
        lock = std::move(entry.lock);
        room_left = map_.size() < kBuildLockRegistryCapacity;
        break;
      }
      // Waiting on the registry's own mutex: a release between the check and
      // the wait can't be missed.
      ++waiting_for_room_;
      room_.wait(hold);
      --waiting_for_room_;
    }
  }
  // Pruning may have made room for more than this plan.
  if (room_left) room_.notify_all();
  lock->lock();
  return Guard(this, std::string(key), std::move(lock));
}

void ProjectionBuildLockRegistry::release(const std::string& key, std::shared_ptr<FairMutex> lock) {
  bool removed = false;
  {
    std::lock_guard hold(mutex_);
    const auto found = std::ranges::find_if(map_, [&](const auto& entry) { return entry.first == key; });
    // The map's reference and this one: nobody else holds or waits for it.
    if (found != map_.end() && found->second == lock && lock.use_count() == 2) {
      map_.erase(found);
      removed = true;
    }
    // Dropped under the mutex, so counts read under it stay exact.
    lock.reset();
  }
  if (removed) room_.notify_all();
}

std::size_t ProjectionBuildLockRegistry::size() const {
  std::lock_guard hold(mutex_);
  return map_.size();
}

std::size_t ProjectionBuildLockRegistry::waiting_for_room() const {
  std::lock_guard hold(mutex_);
  return waiting_for_room_;
}

std::uint64_t ProjectionBuildLockRegistry::queued(std::string_view key) const {
  // Read without taking a reference, which would keep a release from removing the entry.
  std::lock_guard hold(mutex_);
  const auto found = std::ranges::find_if(map_, [&](const auto& entry) { return entry.first == key; });
  return found == map_.end() ? 0 : found->second->queued();
}

}  // namespace kerbonix::auto_fill::plan
