#pragma once
// How many cores the process may use: its CPU affinity, which taskset and a
// container's CPU set narrow, rather than every core of the machine.

#include <sched.h>

#include <cstddef>

namespace kerbonix::common {

// The cores of the affinity mask (`set_size` bytes, as CPU_COUNT_S takes it);
// `fallback` when there is no mask or it is empty. At least 1.
unsigned cpu_count_of(const cpu_set_t* set, std::size_t set_size, unsigned fallback);

// The cores the calling thread may run on (a process's threads inherit its
// affinity), or the machine's count where the affinity can't be read. At
// least 1.
unsigned usable_cpu_count();

}  // namespace kerbonix::common
