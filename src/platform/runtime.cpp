#include "platform/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "common/cpu_pool.hpp"
#include "platform/elastic_pool.hpp"

namespace kerbonix::platform {

namespace {

// The follow-up work and the commands not yet ended, each oldest first.
struct FollowUps {
  std::mutex mutex;
  std::condition_variable one_ended;
  std::list<std::string> unfinished;
  std::list<std::string> commands;
};

// Takes a follow-up or a command off its list when its task ends, also by a throw.
class FollowUpEnd {
 public:
  FollowUpEnd(FollowUps& follow_ups, std::list<std::string>& list, std::list<std::string>::iterator entry)
      : follow_ups_(follow_ups), list_(list), entry_(entry) {}
  ~FollowUpEnd() {
    std::lock_guard lock(follow_ups_.mutex);
    list_.erase(entry_);
    if (list_.empty()) follow_ups_.one_ended.notify_all();
  }
  FollowUpEnd(const FollowUpEnd&) = delete;
  FollowUpEnd& operator=(const FollowUpEnd&) = delete;

 private:
  FollowUps& follow_ups_;
  std::list<std::string>& list_;
  std::list<std::string>::iterator entry_;
};

}  // namespace

struct Runtime::Impl {
  Impl(std::unique_ptr<common::CpuPool> own, common::CpuPool& cpu_pool, std::size_t max_task_threads,
       std::chrono::milliseconds idle_timeout)
      : owned_cpu(std::move(own)),
        cpu(cpu_pool),
        timer_guard(asio::make_work_guard(timers)),
        timer_thread([this] { timers.run(); }),
        tasks(max_task_threads, idle_timeout) {}

  // Timers stop first, so none fires into a pool that is going; the members
  // then go in reverse order: the task pool drains while the timer context and
  // the fixed pool, which its last tasks may still use, exist.
  ~Impl() {
    stopping.request_stop();
    timers.stop();
    timer_thread.join();
  }

  std::stop_source stopping;
  std::unique_ptr<common::CpuPool> owned_cpu;  // absent when the shared pool is used
  common::CpuPool& cpu;
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> timer_guard;
  std::thread timer_thread;
  // Before the task pool, so its draining follow-ups still find it.
  FollowUps follow_ups;
  ElasticPool tasks;
};

Runtime::Runtime(unsigned cpu_threads, std::size_t max_task_threads, std::chrono::milliseconds idle_timeout) {
  auto own = std::make_unique<common::CpuPool>(cpu_threads);
  auto& cpu = *own;
  impl_ = std::make_unique<Impl>(std::move(own), cpu, max_task_threads, idle_timeout);
}

Runtime::Runtime(SharedCpuPool)
    : impl_(std::make_unique<Impl>(nullptr, common::CpuPool::shared(), kMaxTaskThreads, kTaskThreadIdleTimeout)) {}

Runtime::~Runtime() = default;

std::stop_token Runtime::stop_token() const { return impl_->stopping.get_token(); }

void Runtime::request_stop() { impl_->stopping.request_stop(); }

Runtime& Runtime::global() {
  // Deliberately never destroyed: detached tasks may still run while the
  // process exits.
  static Runtime* runtime = new Runtime(SharedCpuPool{});
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { impl_->tasks.post(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { impl_->tasks.post(std::move(task)); }

void Runtime::spawn_cpu(std::function<void()> task) { impl_->cpu.post(std::move(task)); }

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->timers, delay);
  timer->async_wait([timer, impl = impl_.get(), task = std::move(task)](const std::error_code& ec) mutable {
    // The timer thread only hands the task on: it may wait, and timers must not.
    if (!ec) impl->tasks.post(std::move(task));
  });
}

namespace {

void spawn_counted(ElasticPool& tasks, FollowUps& follow_ups, std::list<std::string>& list, std::string what,
                   std::function<void()> task) {
  std::list<std::string>::iterator entry;
  {
    std::lock_guard lock(follow_ups.mutex);
    entry = list.insert(list.end(), std::move(what));
  }
  tasks.post([&follow_ups, &list, entry, task = std::move(task)] {
    FollowUpEnd end(follow_ups, list, entry);
    task();
  });
}

}  // namespace

void Runtime::spawn_follow_up(std::string what, std::function<void()> task) {
  FollowUps& follow_ups = impl_->follow_ups;
  spawn_counted(impl_->tasks, follow_ups, follow_ups.unfinished, std::move(what), std::move(task));
}

void Runtime::spawn_command(std::string what, std::function<void()> task) {
  FollowUps& follow_ups = impl_->follow_ups;
  spawn_counted(impl_->tasks, follow_ups, follow_ups.commands, std::move(what), std::move(task));
}

std::vector<std::string> Runtime::wait_for_follow_ups(std::chrono::milliseconds limit) {
  FollowUps& follow_ups = impl_->follow_ups;
  std::unique_lock lock(follow_ups.mutex);
  follow_ups.one_ended.wait_for(lock, limit, [&] { return follow_ups.unfinished.empty(); });
  return {follow_ups.unfinished.begin(), follow_ups.unfinished.end()};
}

std::vector<std::string> Runtime::wait_for_work_in_flight(std::chrono::milliseconds limit) {
  FollowUps& follow_ups = impl_->follow_ups;
  std::unique_lock lock(follow_ups.mutex);
  follow_ups.one_ended.wait_for(lock, limit,
                                [&] { return follow_ups.commands.empty() && follow_ups.unfinished.empty(); });
  std::vector<std::string> left(follow_ups.commands.begin(), follow_ups.commands.end());
  left.insert(left.end(), follow_ups.unfinished.begin(), follow_ups.unfinished.end());
  return left;
}

unsigned Runtime::cpu_threads() const { return impl_->cpu.size(); }

bool Runtime::on_task_thread() { return ElasticPool::on_pool_thread(); }

bool Runtime::on_cpu_thread() { return common::CpuPool::on_pool_thread(); }

}  // namespace kerbonix::platform
