#pragma once
// How many logical processors the machine has, and how many of them the
// process may use: its CPU affinity, which taskset and a container's CPU set
// narrow.

#include <sched.h>

#include <cstddef>

namespace kerbonix::common {

// The cores of the affinity mask (`set_size` bytes, as CPU_COUNT_S takes it);
// `fallback` when there is no mask or it is empty. At least 1.
unsigned cpu_count_of(const cpu_set_t* set, std::size_t set_size, unsigned fallback);

// The logical processors the system reports for the machine, whatever the
// affinity; 0 when it can't tell.
unsigned machine_cpu_count();

// The cores the calling thread may run on (a process's threads inherit its
// affinity), or the machine's count where the affinity can't be read. At
// least 1.
unsigned usable_cpu_count();

}  // namespace kerbonix::common
