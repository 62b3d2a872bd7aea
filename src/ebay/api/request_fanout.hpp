#pragma once
// eBay requests fanned out on the task pool: spawned in chunks of 4, each
// chunk awaited in index order before the next starts, one answer per index in
// index order, whatever order the requests finish in.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/parallel.hpp"
#include "core/result.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::ebay::api {

inline constexpr std::size_t kRequestFanoutChunk = 4;
inline constexpr std::string_view kFanoutTaskEndedPrefix = "The eBay request task ended abnormally: ";

// Runs `task(i)` for i in 0..count on the task pool, `chunk` at a time; a
// task that throws answers kFanoutTaskEndedPrefix and what it threw. Every
// spawned task is awaited before this returns, so `task` may borrow from the
// caller's frame.
template <class T, class Task>
std::vector<Result<T>> run_chunked_request_fanout(std::size_t count, Task&& task,
                                                  std::size_t chunk = kRequestFanoutChunk) {
  std::vector<Result<T>> answers;
  answers.reserve(count);
  for (std::size_t start = 0; start < count; start += chunk) {
    const std::size_t end = std::min(count, start + chunk);
    std::vector<std::future<Result<T>>> running;
    running.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      auto packaged = std::make_shared<std::packaged_task<Result<T>()>>([&task, i] { return task(i); });
      running.push_back(packaged->get_future());
      platform::Runtime::global().spawn([packaged] { (*packaged)(); });
    }
    for (auto& future : running) {
      try {
        answers.push_back(future.get());
      } catch (...) {
        answers.push_back(fail(ErrorKind::internal, std::string(kFanoutTaskEndedPrefix) +
                                                        common::parallel_detail::describe(std::current_exception())));
      }
    }
  }
  return answers;
}

}  // namespace kerbonix::ebay::api
