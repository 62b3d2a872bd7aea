#pragma once
// One lock per plan foundation key, so two plans of one key never build the
// same foundation at once while plans of other keys go ahead. The locks live
// in one registry of at most 64 keys in the app's plan state; a key that finds the
// registry full of keys in use waits until one is released.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fair_mutex.hpp"

namespace kerbonix::auto_fill::plan {

enum class BuildLockEntryStatus : std::uint8_t { found = 0, created = 1, full = 2 };

// Key -> its one-permit lock, in insertion order. The map holds one reference
// to each lock; every plan that took the entry holds one more.
using BuildLockMap = std::vector<std::pair<std::string, std::shared_ptr<FairMutex>>>;

struct BuildLockEntry {
  std::shared_ptr<FairMutex> lock;  // null when full
  BuildLockEntryStatus status = BuildLockEntryStatus::full;
};

inline constexpr std::size_t kBuildLockRegistryCapacity = 64;

// The key's lock: shared when the key is there; otherwise, at the capacity,
// the first entry nobody holds makes room (one at most) and a new lock is
// entered, or the map is full. The caller holds the map's mutex.
BuildLockEntry acquire_projection_build_lock_entry(BuildLockMap& map, std::string_view key);

class ProjectionBuildLockRegistry {
 public:
  // Holds a key's permit and its entry; dropping it releases the permit, then
  // the entry (removed when no other plan holds it, waking plans that wait
  // for room).
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();
    bool owns_lock() const { return lock_ != nullptr; }
    void unlock();

   private:
    friend class ProjectionBuildLockRegistry;
    Guard(ProjectionBuildLockRegistry* registry, std::string key, std::shared_ptr<FairMutex> lock)
        : registry_(registry), key_(std::move(key)), lock_(std::move(lock)) {}
    ProjectionBuildLockRegistry* registry_ = nullptr;
    std::string key_;
    std::shared_ptr<FairMutex> lock_;
  };

  ProjectionBuildLockRegistry() = default;
  ProjectionBuildLockRegistry(const ProjectionBuildLockRegistry&) = delete;
  ProjectionBuildLockRegistry& operator=(const ProjectionBuildLockRegistry&) = delete;

  // Takes the key's entry, waiting while the registry is full, then its
  // permit, waiting while another plan of the key holds it. Blocks: call it
  // from a task that may wait.
  Guard lock(std::string_view key);

  std::size_t size() const;
  // Plans waiting for room, and plans holding or waiting for one key's permit.
  // For diagnostics and tests.
  std::size_t waiting_for_room() const;
  std::uint64_t queued(std::string_view key) const;

 private:
  void release(const std::string& key, std::shared_ptr<FairMutex> lock);

  mutable std::mutex mutex_;
  std::condition_variable room_;
  BuildLockMap map_;
  std::size_t waiting_for_room_ = 0;
};

}  // namespace kerbonix::auto_fill::plan
