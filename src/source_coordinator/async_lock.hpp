#pragma once
// A lock with one holder that may be released from any thread, so its guard
// can travel between tasks. Waiters are served first come, first served.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kerbonix {

namespace source_coordinator {

class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Waits, with no time limit, until every earlier waiter has had its turn.
  void lock();
  // Hands the lock to the next waiter; callable from any thread.
  void unlock();
  // The holder and the waiters, for diagnostics: 0 when free.
  std::uint64_t queued();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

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
