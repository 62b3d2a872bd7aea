/*
 * Counts the logical processors the calling thread may run on by reading its affinity mask, and
 * falls back to the machine's count when the mask can't be read.
 */
#include "common/cpu_count.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kerbonix::common {

unsigned cpu_count_of(const cpu_set_t* set, std::size_t set_size, unsigned fallback) {
  const int count = set ? CPU_COUNT_S(set_size, set) : 0;
  if (count > 0) return static_cast<unsigned>(count);
  return std::max(1u, fallback);
}

unsigned machine_cpu_count() { return std::thread::hardware_concurrency(); }

unsigned usable_cpu_count() {
  const unsigned machine = machine_cpu_count();
  // The mask grows until it holds every CPU the kernel knows of.
  for (int cpus = 1024; cpus <= 1 << 16; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const unsigned count = cpu_count_of(set, size, machine);
      CPU_FREE(set);
      return count;
    }
    // errno is saved first, since freeing the mask may change it. EINVAL means the mask was too
    // small, so the next size is tried.
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) break;
  }
  return cpu_count_of(nullptr, 0, machine);
}

}  // namespace kerbonix::common
