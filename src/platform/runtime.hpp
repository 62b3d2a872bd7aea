#pragma once
// The asynchronous runtime: a worker pool that runs commands and background
// tasks, a separate pool for blocking work (files, images, archives, heavy
// scoring), and timers. One per process.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace kerbonix::platform {

class Runtime {
 public:
  Runtime(unsigned worker_threads, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, created on first use.
  static Runtime& global();

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Runs `task` on the worker pool after `delay`.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Runs `f` on the blocking pool and waits for its value. For worker-pool tasks
  // that must wait on blocking work; never call it from the blocking pool itself.
  template <class F>
  auto run_blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return fut.get();
  }

  // Blocks the calling thread (the event-loop thread at start-up) until `f` has
  // run to completion on the worker pool.
  template <class F>
  auto block_on(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    spawn([task] { (*task)(); });
    return fut.get();
  }

  unsigned worker_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerbonix::platform
