#include "core/fair_mutex.hpp"

namespace kerbonix {

void FairMutex::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

bool FairMutex::try_lock() {
  std::lock_guard guard(mutex_);
  if (serving_ != next_ticket_) return false;
  ++next_ticket_;
  return true;
}

void FairMutex::unlock() {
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
