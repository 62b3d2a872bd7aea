/*
 * Runs queued tasks on a fixed set of threads that share one queue, guarded by mutex_ and
 * signalled through work_ready_. A task posted alone has its exceptions logged, while run_all
 * blocks its caller until a whole batch has ended and treats an exception on a pool thread as
 * fatal. Destruction sets stopping_, and the threads leave once the queue is empty.
 */
#include "common/cpu_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "common/cpu_count.hpp"
#include "core/log.hpp"
#include "core/result.hpp"

namespace kerbonix::common {

namespace {
// Set by work() at its start; each thread has its own copy, so threads outside a pool read false.
thread_local bool t_on_cpu_pool = false;
}  // namespace

void run_reporting_failure(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error("Background task failed: {}", e.what());
  } catch (...) {
    log_error("Background task failed.");
  }
}

CpuPool::CpuPool(unsigned threads) {
  const unsigned count = std::max(1u, threads);
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      fatal(std::string("could not start a worker thread: ") + e.what());
    }
  }
}

CpuPool::~CpuPool() {
  {
    // Set under the mutex, so a thread can't check the condition, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

CpuPool& CpuPool::shared() {
  // Never destroyed: a detached task may still run while the process exits.
  static CpuPool* pool = new CpuPool(usable_cpu_count());
  return *pool;
}

bool CpuPool::on_pool_thread() { return t_on_cpu_pool; }

void CpuPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void CpuPool::run_all(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (on_pool_thread()) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  struct Batch {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left;
  } batch{.left = count};
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      // The batch and body are captured by reference, which holds only because run_all does not
      // return before left reaches 0.
      queue_.push_back([&batch, &body, i] {
        try {
          body(i);
        } catch (...) {
          fatal("a CPU pool task let an exception escape");
        }
        // Notified under the lock: the waiter cannot leave (and drop the batch)
        // before this task is done touching it.
        std::lock_guard done_lock(batch.mutex);
        if (--batch.left == 0) batch.done.notify_all();
      });
    }
  }
  work_ready_.notify_all();
  std::unique_lock lock(batch.mutex);
  batch.done.wait(lock, [&] { return batch.left == 0; });
}

void CpuPool::work() {
  t_on_cpu_pool = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the task runs, so other threads can take tasks and the task itself can post
    // without deadlock.
    lock.unlock();
    run_reporting_failure(task);
    task = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace kerbonix::common
