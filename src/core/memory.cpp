#include "core/memory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace kerbonix {

namespace {

// The threads that allocate at once are the command pool's and the image
// workers'; four arenas keep them from queueing on one lock while a burst of
// work leaves at most four heaps behind.
constexpr int kArenaMax = 4;

}  // namespace

void bound_allocator_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  ::mallopt(M_ARENA_MAX, kArenaMax);
}

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace kerbonix
