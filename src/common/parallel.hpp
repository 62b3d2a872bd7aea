#pragma once
// Scoped runs for the CPU-heavy steps, on the fixed CPU pool (cpu_pool.hpp).
// Every run blocks until all of its pieces have ended and only then returns,
// so the shared inputs (passed by const reference) only need to outlive the
// call. Called from a thread of the pool itself, a run takes its pieces one
// after the other on that thread instead of waiting for the pool.
//
//   run_chunked     two aligned lists cut into fixed chunks, one task per chunk;
//                   results concatenated in chunk order (try_run_chunked
//                   answers a failing chunk instead of ending the process).
//   run_per_variant one task per variant 0..3 over the same inputs.
//   run_indexed     N workers take items one at a time through an atomic index;
//                   results gathered per worker and merged once under a lock.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/cpu_pool.hpp"
#include "core/result.hpp"

namespace kerbonix::common {

namespace parallel_detail {

inline std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Ends the process with the caller's message if any piece ended by an
// exception (the first one in position order).
inline void fatal_on_failure(const std::vector<std::exception_ptr>& errors, std::string_view failure_message) {
  for (const auto& error : errors) {
    if (error) fatal(std::string(failure_message) + ": " + describe(error));
  }
}

}  // namespace parallel_detail

// The chunked run over two contiguous lists (vector, array, span).
// `routine(entry_chunk, input_chunk, context)`, given two std::span<const T>, returns one
// result per entry, in entry order. Chunk g covers [g*size, g*size+size) of both
// lists, each clipped to its own list's length; the number of chunks run is the
// smaller of the two chunk counts. `chunk_size` must be at least 1.
//
// run_chunked ends the process with `failure_message` when a chunk throws;
// try_run_chunked instead waits for every chunk and then answers the first
// failure in chunk order as `failure_message` + ": " + the exception's text,
// with no partial result.
template <std::ranges::contiguous_range Entries, std::ranges::contiguous_range Inputs, class Context, class Routine>
auto try_run_chunked(const Entries& entry_list, const Inputs& input_list, std::size_t chunk_size,
                     const Context& context, const Routine& routine, std::string_view failure_message) {
  using Entry = std::ranges::range_value_t<Entries>;
  using Input = std::ranges::range_value_t<Inputs>;
  const std::span<const Entry> entries(entry_list);
  const std::span<const Input> inputs(input_list);
  using Chunk = std::invoke_result_t<const Routine&, std::span<const Entry>, std::span<const Input>, const Context&>;
  static_assert(std::is_same_v<Chunk, std::vector<typename Chunk::value_type>>,
                "the chunk routine returns a std::vector of results");
  if (chunk_size == 0) fatal("chunked run needs a chunk size of at least 1");

  const auto chunks_of = [chunk_size](std::size_t n) { return (n + chunk_size - 1) / chunk_size; };
  const std::size_t worker_count = std::min(chunks_of(entries.size()), chunks_of(inputs.size()));

  std::vector<Chunk> results(worker_count);
  std::vector<std::exception_ptr> errors(worker_count);
  CpuPool::shared().run_all(worker_count, [&](std::size_t g) {
    const std::size_t begin = g * chunk_size;
    const auto entry_chunk = entries.subspan(begin, std::min(chunk_size, entries.size() - begin));
    const auto input_chunk = inputs.subspan(begin, std::min(chunk_size, inputs.size() - begin));
    try {
      results[g] = routine(entry_chunk, input_chunk, context);
    } catch (...) {
      errors[g] = std::current_exception();
    }
  });
  using Answer = Result<Chunk>;
  for (const auto& error : errors) {
    if (error) return Answer(fail(std::string(failure_message) + ": " + parallel_detail::describe(error)));
  }

  Chunk combined;
  std::size_t total = 0;
  for (const auto& chunk : results) total += chunk.size();
  combined.reserve(total);
  for (auto& chunk : results) {
    combined.insert(combined.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
  }
  return Answer(std::move(combined));
}

template <std::ranges::contiguous_range Entries, std::ranges::contiguous_range Inputs, class Context, class Routine>
auto run_chunked(const Entries& entry_list, const Inputs& input_list, std::size_t chunk_size, const Context& context,
                 const Routine& routine, std::string_view failure_message) {
  auto combined = try_run_chunked(entry_list, input_list, chunk_size, context, routine, failure_message);
  if (!combined) fatal(combined.error().message);
  return std::move(*combined);
}

inline constexpr std::size_t kVariantCount = 4;

// The per-variant run: one task for each variant 0, 1, 2, 3 running
// `routine(variant, inputs)`; results come back at their variant's position.
// A variant that throws ends the process with `failure_message`.
template <class Inputs, class Routine>
auto run_per_variant(const Inputs& inputs, const Routine& routine, std::string_view failure_message) {
  using R = std::invoke_result_t<const Routine&, std::uint8_t, const Inputs&>;
  std::array<std::optional<R>, kVariantCount> results;
  std::vector<std::exception_ptr> errors(kVariantCount);
  CpuPool::shared().run_all(kVariantCount, [&](std::size_t v) {
    try {
      results[v].emplace(routine(static_cast<std::uint8_t>(v), inputs));
    } catch (...) {
      errors[v] = std::current_exception();
    }
  });
  parallel_detail::fatal_on_failure(errors, failure_message);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<R, kVariantCount>{std::move(*results[I])...};
  }(std::make_index_sequence<kVariantCount>{});
}

// The indexed run: `worker_count` workers (at least 1) each take the next index
// from a shared atomic counter and run `routine(index, items[index], inputs)`;
// a record it yields goes to the worker's own list, nothing is skipped. Each
// worker appends its list to the shared one once, at its end. The order of the
// result is not meaningful: callers sort it. If a worker throws, the run waits
// for every worker to stop and rethrows the first failure in worker order; no
// partial result escapes.
template <std::ranges::contiguous_range Items, class Inputs, class Routine>
auto run_indexed(const Items& item_list, std::size_t worker_count, const Inputs& inputs, const Routine& routine) {
  using Item = std::ranges::range_value_t<Items>;
  const std::span<const Item> items(item_list);
  using Yield = std::invoke_result_t<const Routine&, std::size_t, const Item&, const Inputs&>;
  using Record = typename Yield::value_type;  // the routine returns std::optional<Record>
  if (worker_count == 0) fatal("indexed run needs at least one worker");

  std::atomic<std::size_t> next{0};
  std::mutex shared_lock;
  std::vector<Record> shared;
  std::vector<std::exception_ptr> errors(worker_count);
  CpuPool::shared().run_all(worker_count, [&](std::size_t w) {
    try {
      std::vector<Record> own;
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= items.size()) break;
        if (Yield record = routine(i, items[i], inputs)) own.push_back(std::move(*record));
      }
      // std::mutex has no poisoned state: a holder that threw released it on unwind.
      std::lock_guard guard(shared_lock);
      shared.insert(shared.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    } catch (...) {
      errors[w] = std::current_exception();
    }
  });
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return shared;
}

}  // namespace kerbonix::common
