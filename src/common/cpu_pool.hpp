#pragma once
// A fixed set of threads, sized to the cores, for CPU-bound work: image decode
// and encode, scoring batches. Its tasks compute and return; they never wait on
// a lock or on another task, so a handful of threads is always enough. Work
// that may wait belongs on the runtime's task pool instead.

#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kerbonix::common {

// Runs a task whose caller does not wait for it: a throw is reported on
// standard error and goes no further, so the thread running it carries on.
void run_reporting_failure(const std::function<void()>& task);

class CpuPool {
 public:
  explicit CpuPool(unsigned threads);  // at least one thread
  // Runs what is still queued, then joins. Never from one of its own threads.
  ~CpuPool();
  CpuPool(const CpuPool&) = delete;
  CpuPool& operator=(const CpuPool&) = delete;

  // The process-wide pool, one thread per core the process may use; never
  // destroyed.
  static CpuPool& shared();
  // True on a thread of any CpuPool.
  static bool on_pool_thread();

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // Queues a task; tasks start in the order they were queued.
  void post(std::function<void()> task);

  // Runs body(0) … body(count - 1) on the pool and returns once all have
  // ended. On a pool thread they run inline, one after the other: waiting there
  // for tasks queued behind busy pool threads could wait forever. `body` must
  // not throw.
  void run_all(std::size_t count, const std::function<void(std::size_t)>& body);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kerbonix::common
