#include "platform/elastic_pool.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "common/cpu_pool.hpp"
#include "core/result.hpp"

namespace kerbonix::platform {

namespace {
thread_local bool t_on_elastic_pool = false;
}  // namespace

ElasticPool::ElasticPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(1, max_threads)), idle_timeout_(idle_timeout) {}

ElasticPool::~ElasticPool() {
  Threads finished;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    all_exited_.wait(lock, [&] { return threads_.empty(); });
    finished.swap(exited_);
  }
  for (auto& thread : finished) thread.join();
}

void ElasticPool::post(std::function<void()> task) {
  Threads finished;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    finished.swap(exited_);
    // Every queued task needs a thread of its own that is free to take it.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) start_thread();
    if (idle_ > 0) work_ready_.notify_one();
  }
  for (auto& thread : finished) thread.join();
}

ElasticPool::Stats ElasticPool::stats() const {
  std::lock_guard lock(mutex_);
  return {threads_.size(), idle_, queue_.size()};
}

bool ElasticPool::on_pool_thread() { return t_on_elastic_pool; }

void ElasticPool::start_thread() {
  auto self = threads_.emplace(threads_.end());
  try {
    // The thread takes the lock before anything else, so it sees `*self` set.
    *self = std::thread([this, self] { work(self); });
  } catch (const std::system_error& e) {
    threads_.erase(self);
    // With a thread alive the task waits for it; with none it would never run.
    if (threads_.empty()) fatal(std::string("could not start a task thread: ") + e.what());
  }
}

void ElasticPool::work(Threads::iterator self) {
  t_on_elastic_pool = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      ++idle_;
      const bool woken =
          work_ready_.wait_for(lock, idle_timeout_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;  // idle for the whole time-out: leave
    }
    if (queue_.empty()) break;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Should a wake-up have gone to a thread that was already leaving, the
    // next idle thread is woken here rather than at its time-out.
    if (!queue_.empty() && idle_ > 0) work_ready_.notify_one();
    lock.unlock();
    common::run_reporting_failure(task);
    task = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
  exited_.splice(exited_.end(), threads_, self);
  if (threads_.empty()) all_exited_.notify_all();
}

}  // namespace kerbonix::platform
