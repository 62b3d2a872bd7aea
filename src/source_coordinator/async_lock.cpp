#include "source_coordinator/async_lock.hpp"

#include <utility>

namespace kerbonix {
namespace source_coordinator {

void AsyncLock::lock() {
  std::unique_lock hold(mutex_);
  const std::uint64_t mine = next_ticket_++;
  turn_.wait(hold, [&] { return serving_ == mine; });
}

void AsyncLock::unlock() {
  {
    std::lock_guard hold(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

std::uint64_t AsyncLock::queued() {
  std::lock_guard hold(mutex_);
  return next_ticket_ - serving_;
}

}  // namespace source_coordinator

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
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace kerbonix
