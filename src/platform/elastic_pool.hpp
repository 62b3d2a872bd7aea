#pragma once
// The pool for tasks that may wait: commands and background work that take
// locks, pause between retries, make requests, read files or the database.
// A thread starts whenever a task is queued and no thread is free to take it,
// up to a cap; a thread that has had nothing to do for the idle time-out leaves.
// A waiting task therefore holds only its own thread and never keeps an
// unrelated task from starting. Tasks start in the order they were queued;
// beyond the cap they queue until a thread is free.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kerbonix::platform {

class ElasticPool {
 public:
  ElasticPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Runs every queued task (and what those queue in turn), then joins. Never
  // from one of its own threads.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Queues a task; a throw from it is reported and the thread carries on.
  void post(std::function<void()> task);

  // For diagnostics and tests.
  struct Stats {
    std::size_t threads;  // alive, busy or idle
    std::size_t idle;     // waiting for a task
    std::size_t queued;   // not yet taken by a thread
  };
  Stats stats() const;

  // True on a thread of any ElasticPool: a task there may wait.
  static bool on_pool_thread();

 private:
  using Threads = std::list<std::thread>;
  void start_thread();  // with mutex_ held
  void work(Threads::iterator self);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_exited_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  Threads threads_;  // alive
  Threads exited_;   // ended on their own, joined by the next post or the destructor
};

}  // namespace kerbonix::platform
