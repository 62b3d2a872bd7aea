#pragma once
// The coordinator's commit and authority locks and the guard that holds one.

#include <memory>

#include "core/fair_mutex.hpp"

namespace kerbonix {

namespace source_coordinator {

using AsyncLock = FairMutex;

using AsyncLockPtr = std::shared_ptr<AsyncLock>;

}  // namespace source_coordinator

// Owned hold of a commit lock (or of an authority lock inside the coordinator):
// keeps its own handle to the lock and releases it when dropped or released.
class SourceCommitGuard {
 public:
  SourceCommitGuard() = default;
  // Waits for `lock` and holds it.
  static SourceCommitGuard acquire(source_coordinator::AsyncLockPtr lock);

  SourceCommitGuard(SourceCommitGuard&& other) noexcept = default;
  SourceCommitGuard& operator=(SourceCommitGuard&& other) noexcept;
  SourceCommitGuard(const SourceCommitGuard&) = delete;
  SourceCommitGuard& operator=(const SourceCommitGuard&) = delete;
  ~SourceCommitGuard();

  // The lock held, or null once released or moved from.
  const source_coordinator::AsyncLock* lock() const { return lock_.get(); }
  bool holds() const { return lock_ != nullptr; }
  void release();

 private:
  explicit SourceCommitGuard(source_coordinator::AsyncLockPtr lock) : lock_(std::move(lock)) {}
  source_coordinator::AsyncLockPtr lock_;
};

}  // namespace kerbonix
