#include "core/fair_mutex.hpp"

namespace kerbonix {

void FairMutex::lock() {
  const LockOrderTag* order = order_.load(std::memory_order_acquire);
  if (order) lock_order::check_acquire(this, *order);
  {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  if (order) lock_order::note_acquired(this, *order);
}

bool FairMutex::try_lock() {
  {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_) return false;
    ++next_ticket_;
  }
  // A try never waits, so it cannot close a cycle; it is only recorded.
  if (const LockOrderTag* order = order_.load(std::memory_order_acquire)) lock_order::note_acquired(this, *order);
  return true;
}

void FairMutex::unlock() {
  // Forgotten before the hand-over, so the next holder's record is never dropped.
  if (order_.load(std::memory_order_acquire)) lock_order::note_released(this);
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  // Every waiter checks whether its ticket is up; only one will be.
  turn_.notify_all();
}

std::uint64_t FairMutex::queued() {
  std::lock_guard guard(mutex_);
  return next_ticket_ - serving_;
}

}  // namespace kerbonix
