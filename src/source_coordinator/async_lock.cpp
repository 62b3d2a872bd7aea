/*
 * Blocks until a shared lock is taken and ties the unlock to the guard, whose non-null pointer is
 * the sign of holding it.
 */
#include "source_coordinator/async_lock.hpp"

#include <utility>

namespace kerbonix {

SourceCommitGuard SourceCommitGuard::acquire(source_coordinator::AsyncLockPtr lock) {
  lock->lock();
  return SourceCommitGuard(std::move(lock));
}

SourceCommitGuard& SourceCommitGuard::operator=(SourceCommitGuard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::move(other.lock_);
  }
  return *this;
}

SourceCommitGuard::~SourceCommitGuard() { release(); }

void SourceCommitGuard::release() {
  // A second call finds null and does nothing.
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace kerbonix
