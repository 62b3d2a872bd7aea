#pragma once
// Memory the allocator holds after it was freed, given back to the system.
// glibc keeps freed memory in its arenas (one per thread that allocated, up
// to eight per core) for the next allocation; after an import or a large
// answer that is tens of megabytes a long-running `serve` would hold for no
// one.

#include <cstddef>

namespace kerbonix {

// Exchanges of at least this many bytes (arguments and answer together) are
// large enough to give memory back after.
inline constexpr std::size_t kLargeExchangeBytes = 256 * 1024;

// Bounds the allocator's arenas, unless MALLOC_ARENA_MAX says otherwise. Call
// once at start-up, before the pools start their threads.
void bound_allocator_arenas();

// Returns the free memory of every arena to the system. Takes a few
// milliseconds on a large heap: for the end of large work, not every command.
void give_back_freed_memory();

}  // namespace kerbonix
