#pragma once
// The asynchronous runtime, one per process. Commands and every task that may
// wait (a lock, a retry pause, an HTTP request, a file, the database, a future)
// run on a task pool that starts a thread whenever a task would otherwise queue
// behind busy ones and lets idle threads go, so a command blocked on a lock
// holds only its own thread and never stalls an unrelated one. CPU-bound
// fan-outs (image decode and encode, scoring batches) run on a fixed pool sized
// to the cores, whose tasks never wait on a lock or another task. Timers run on
// a thread of their own and hand their work to the task pool.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kerbonix::platform {

class Runtime {
 public:
  // Enough for every command blocked on a lock or a long request at once.
  static constexpr std::size_t kMaxTaskThreads = 512;
  static constexpr std::chrono::milliseconds kTaskThreadIdleTimeout{10'000};

  explicit Runtime(unsigned cpu_threads, std::size_t max_task_threads = kMaxTaskThreads,
                   std::chrono::milliseconds idle_timeout = kTaskThreadIdleTimeout);
  // Waits for queued and running tasks; timers not yet due are dropped.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, created on first use; its fixed pool is the one
  // the parallel runs (common/parallel.hpp) use.
  static Runtime& global();

  // A task that may wait: a command, background work.
  void spawn(std::function<void()> task);
  // The same pool as spawn; the name marks work known to block (files, database).
  void spawn_blocking(std::function<void()> task);
  // CPU-bound work on the fixed pool; it must not wait on a lock or another task.
  void spawn_cpu(std::function<void()> task);
  // Runs `task` on the task pool after `delay`.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Work a command leaves to run after it answered (a provenance refresh, the
  // auto-crop of assigned photos): spawned like spawn(), and counted from now
  // until it ends, so a face that ends its process after one command can wait
  // for it. `what` says what the work is, in words for a person, like "the
  // provenance refresh of listing 42".
  void spawn_follow_up(std::string what, std::function<void()> task);
  // Waits until no follow-up work is queued or running, also what follow-ups
  // spawn in turn, but at most `limit`. Answers what is still unfinished then,
  // oldest first; empty when everything ended.
  std::vector<std::string> wait_for_follow_ups(std::chrono::milliseconds limit);

  // A command: spawned like spawn(), and counted until it ends, so that a face
  // that stops can let the commands it took finish. `what` names it as
  // spawn_follow_up's does.
  void spawn_command(std::string what, std::function<void()> task);
  // As wait_for_follow_ups, for the commands and the follow-up work together:
  // what a stopping face lets finish. Unfinished commands come first.
  std::vector<std::string> wait_for_work_in_flight(std::chrono::milliseconds limit);

  // Runs `f` where it may wait and returns its value. On a task-pool thread it
  // runs inline (that thread may wait already); elsewhere it runs on the task
  // pool while the caller waits. Never from the fixed pool: its threads don't wait.
  template <class F>
  auto run_blocking(F&& f) -> std::invoke_result_t<F> {
    if (on_task_thread()) return std::forward<F>(f)();
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    spawn([task] { (*task)(); });
    return fut.get();
  }

  // Runs CPU-bound `f` on the fixed pool and waits for its value. On a thread
  // of the fixed pool it runs inline. The caller holds no lock or connection
  // meanwhile; `f` must not wait on anything itself.
  template <class F>
  auto run_cpu(F&& f) -> std::invoke_result_t<F> {
    if (on_cpu_thread()) return std::forward<F>(f)();
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    spawn_cpu([task] { (*task)(); });
    return fut.get();
  }

  // Blocks the calling thread (the event-loop thread at start-up) until `f` has
  // run to completion on the task pool.
  template <class F>
  auto block_on(F&& f) -> std::invoke_result_t<F> {
    return run_blocking(std::forward<F>(f));
  }

  // Requested when the runtime begins to stop, before it waits for its tasks:
  // a background task that pauses before its work passes it to sleep_for, so
  // the pause never holds up the end of the process.
  std::stop_token stop_token() const;
  // Requests stop_token() now: a face that stops asks pausing background work
  // to give way, ahead of the end of the process.
  void request_stop();

  // The size of the fixed pool.
  unsigned cpu_threads() const;
  // True on a task-pool thread of any runtime.
  static bool on_task_thread();
  // True on a thread of a fixed pool.
  static bool on_cpu_thread();

 private:
  struct Impl;
  struct SharedCpuPool {};
  explicit Runtime(SharedCpuPool);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerbonix::platform
