#include "platform/runtime.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace kerbonix::platform {

struct Runtime::Impl {
  Impl(unsigned w, unsigned b) : workers(w), blocking(b), worker_count(w) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
  unsigned worker_count;
};

namespace {
// A task that throws must not take the pool thread down with it; the failure is
// reported and the thread goes on with the next task.
std::function<void()> guarded(std::function<void()> task) {
  return [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Background task failed.\n");
    }
  };
}
}  // namespace

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(1u, worker_threads), std::max(1u, blocking_threads))) {}

Runtime::~Runtime() {
  impl_->workers.join();
  impl_->blocking.join();
}

Runtime& Runtime::global() {
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  // Deliberately never destroyed: detached tasks may still run while the
  // process exits.
  static Runtime* runtime = new Runtime(n, std::max(4u, n * 2));
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->workers, guarded(std::move(task))); }

void Runtime::spawn_blocking(std::function<void()> task) {
  asio::post(impl_->blocking, guarded(std::move(task)));
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->workers.get_executor(), delay);
  timer->async_wait([timer, task = guarded(std::move(task))](const std::error_code& ec) {
    if (!ec) task();
  });
}

unsigned Runtime::worker_threads() const { return impl_->worker_count; }

}  // namespace kerbonix::platform
