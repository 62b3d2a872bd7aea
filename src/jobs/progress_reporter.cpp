#include "jobs/progress_reporter.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "core/log.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::jobs {

struct JobProgressReporter::Shared {
  db::PoolPtr pool;
  std::string job_id;
  std::string stage;
  // Held across each run of writes, so the writes keep their order and close()
  // waits for the one under way.
  std::mutex write_mutex;
  // Guards `pending` and `closed`; never held across a write.
  std::mutex queue_mutex;
  std::deque<std::int64_t> pending;
  bool closed = false;
};

JobProgressReporter::JobProgressReporter(platform::AppHandle& app, db::PoolPtr pool, std::string job_id,
                                         std::string stage)
    : app_(app), shared_(std::make_shared<Shared>()) {
  shared_->pool = std::move(pool);
  shared_->job_id = std::move(job_id);
  shared_->stage = std::move(stage);
}

JobProgressReporter::~JobProgressReporter() { close(); }

void JobProgressReporter::report(std::int64_t progress) { report_to(app_, shared_, progress); }

std::function<void(std::size_t, std::size_t)> JobProgressReporter::count_callback(
    std::function<std::int64_t(std::size_t, std::size_t)> progress_of) {
  return [&app = app_, shared = shared_, progress_of = std::move(progress_of)](std::size_t done, std::size_t total) {
    report_to(app, shared, progress_of(done, total));
  };
}

void JobProgressReporter::close() {
  std::lock_guard write_lock(shared_->write_mutex);
  write_pending(app_, *shared_);
  std::lock_guard queue_lock(shared_->queue_mutex);
  shared_->closed = true;
  shared_->pending.clear();
}

void JobProgressReporter::report_to(platform::AppHandle& app, const std::shared_ptr<Shared>& shared,
                                    std::int64_t progress) {
  {
    std::lock_guard lock(shared->queue_mutex);
    if (shared->closed) return;
    shared->pending.push_back(progress);
  }
  app.runtime().spawn_follow_up("a progress update of job " + shared->job_id, [&app, shared] {
    std::lock_guard write_lock(shared->write_mutex);
    write_pending(app, *shared);
  });
}

// Called with the write lock held. Each task writes all that waits, so a task
// that finds the queue empty has had its value written by an earlier one.
void JobProgressReporter::write_pending(platform::AppHandle& app, Shared& shared) {
  for (;;) {
    std::int64_t progress = 0;
    {
      std::lock_guard lock(shared.queue_mutex);
      if (shared.closed || shared.pending.empty()) return;
      progress = shared.pending.front();
      shared.pending.pop_front();
    }
    JobUpdate update{.status = std::string(kJobRunning), .stage = shared.stage, .progress = progress};
    if (auto written = update_job_if_active(*shared.pool, app, shared.job_id, update); !written) {
      log_warn("The progress of job {} was not written: {}", shared.job_id, written.error().message);
    }
  }
}

}  // namespace kerbonix::jobs
