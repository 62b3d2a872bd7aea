#pragma once
// The spare worker threads that all running resolutions share: one counter for
// the whole process, so two resolutions at once never start more extra threads
// than the machine has cores to spare. A resolution that finds the counter
// empty still runs, one field after another on its own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kerbonix::resolution::runs {

// max(parallelism - 1, 1); a parallelism of 0 (unknown) gives 1.
std::uint64_t resolution_worker_capacity(unsigned parallelism);

class ResolutionWorkerBudget {
 public:
  explicit ResolutionWorkerBudget(std::uint64_t capacity) : free_(capacity) {}
  ResolutionWorkerBudget(const ResolutionWorkerBudget&) = delete;
  ResolutionWorkerBudget& operator=(const ResolutionWorkerBudget&) = delete;

  // Takes min(free, wanted) slots in one step; 0 when none is free.
  std::uint64_t take(std::uint64_t wanted);
  void give_back(std::uint64_t slots);
  std::uint64_t free_slots() const { return free_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> free_;
};

// The process-wide budget, sized on first use from the machine's parallelism.
ResolutionWorkerBudget& resolution_worker_budget();
// The machine's parallelism as the budget reads it (0 when unknown).
unsigned resolution_machine_parallelism();

// Slots held for one resolution; given back when it ends, however it ends.
class WorkerSlots {
 public:
  WorkerSlots(ResolutionWorkerBudget& budget, std::uint64_t wanted) : budget_(budget), count_(budget.take(wanted)) {}
  ~WorkerSlots() { budget_.give_back(count_); }
  WorkerSlots(const WorkerSlots&) = delete;
  WorkerSlots& operator=(const WorkerSlots&) = delete;
  std::uint64_t count() const { return count_; }

 private:
  ResolutionWorkerBudget& budget_;
  std::uint64_t count_;
};

}  // namespace kerbonix::resolution::runs
