// The spare worker threads shared by every running resolution.

#include <gtest/gtest.h>

#include <stdexcept>

#include "resolution/runs/worker_budget.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Checks the counter of spare threads that concurrent runs draw on. A WorkerSlots object takes up
// to the number it asks for when it is built, settles for fewer or none when the budget is short,
// and gives its slots back at the end of its scope, also when an exception ends it.
TEST(ResolutionWorkerBudget, CapacityIsParallelismMinusOneAtLeastOne) {
  EXPECT_EQ(resolution_worker_capacity(0), 1u);  // unknown
  EXPECT_EQ(resolution_worker_capacity(1), 1u);
  EXPECT_EQ(resolution_worker_capacity(2), 1u);
  EXPECT_EQ(resolution_worker_capacity(8), 7u);
}

TEST(ResolutionWorkerBudget, ConcurrentRunsShareOneCounter) {
  ResolutionWorkerBudget budget(resolution_worker_capacity(8));
  {
    const WorkerSlots twenty_fields(budget, 20);
    EXPECT_EQ(twenty_fields.count(), 7u);
    const WorkerSlots second(budget, 7);
    EXPECT_EQ(second.count(), 0u);  // runs on its own thread
  }
  EXPECT_EQ(budget.free_slots(), 7u);
  {
    const WorkerSlots four(budget, 4);
    const WorkerSlots three(budget, 7);
    // The first takes 4 of the 7, so the request for 7 gets the remaining 3.
    EXPECT_EQ(four.count() + three.count(), 7u);
    EXPECT_EQ(budget.free_slots(), 0u);
  }
  EXPECT_EQ(budget.free_slots(), 7u);
}

TEST(ResolutionWorkerBudget, SlotsComeBackWhenTheRunThrows) {
  ResolutionWorkerBudget budget(3);
  EXPECT_THROW(
      {
        const WorkerSlots slots(budget, 3);
        EXPECT_EQ(budget.free_slots(), 0u);
        throw std::runtime_error("field failed");
      },
      std::runtime_error);
  EXPECT_EQ(budget.free_slots(), 3u);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
