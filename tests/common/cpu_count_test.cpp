// The pools are sized to the cores the process may use, not to the machine.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "common/cpu_count.hpp"

namespace kerbonix::common {
namespace {

TEST(CpuCount, CountsTheCoresOfTheMaskAndFallsBackWithoutOne) {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(cpu_count_of(&set, sizeof set, 15), 15u) << "an empty mask tells nothing";
  EXPECT_EQ(cpu_count_of(nullptr, 0, 15), 15u);
  EXPECT_EQ(cpu_count_of(nullptr, 0, 0), 1u) << "a machine that reports no cores still gets one";
  for (int cpu : {2, 3, 7, 200}) CPU_SET(cpu, &set);
  EXPECT_EQ(cpu_count_of(&set, sizeof set, 15), 4u);
}

TEST(CpuCount, FollowsAnAffinityNarrowedToOneCore) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(usable_cpu_count(), static_cast<unsigned>(CPU_COUNT(&allowed)));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;

  // A thread of its own, so the test's other threads keep their cores; on
  // Linux the affinity is a thread's, and threads started later inherit it.
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    narrowed = usable_cpu_count();
  }).join();
  EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace kerbonix::common
