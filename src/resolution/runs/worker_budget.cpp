/*
 * Hands out worker slots from one atomic counter, without a lock and without waiting.
 */
#include "resolution/runs/worker_budget.hpp"

#include <algorithm>
#include <thread>

#include "common/cpu_count.hpp"

namespace kerbonix::resolution::runs {

std::uint64_t resolution_worker_capacity(unsigned parallelism) {
  // A parallelism of 8 gives 7, leaving one for the calling thread; 0 and 1 both give 1.
  return parallelism > 1 ? static_cast<std::uint64_t>(parallelism) - 1 : 1;
}

std::uint64_t ResolutionWorkerBudget::take(std::uint64_t wanted) {
  std::uint64_t current = free_.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t slots = std::min(current, wanted);
    if (slots == 0) return 0;
    // A failed exchange reloads current, so the share is worked out afresh. With 3 free and 5
    // wanted, it takes 3.
    if (free_.compare_exchange_weak(current, current - slots, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return slots;
    }
  }
}

void ResolutionWorkerBudget::give_back(std::uint64_t slots) {
  // Nothing caps the counter, so callers must return exactly what take() gave them.
  if (slots != 0) free_.fetch_add(slots, std::memory_order_acq_rel);
}

unsigned resolution_machine_parallelism() { return common::usable_cpu_count(); }

ResolutionWorkerBudget& resolution_worker_budget() {
  // Never destroyed: resolutions may still be running while statics go away.
  static auto* budget = new ResolutionWorkerBudget(resolution_worker_capacity(resolution_machine_parallelism()));
  return *budget;
}

}  // namespace kerbonix::resolution::runs
