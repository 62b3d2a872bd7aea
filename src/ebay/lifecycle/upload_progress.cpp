#include "ebay/lifecycle/upload_progress.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include "core/log.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::ebay::lifecycle {

struct UploadProgressReporter::Shared {
  db::PoolPtr pool;
  std::string job_id;
  // Held across each write, so close() waits for the one under way.
  std::mutex mutex;
  bool closed = false;
  std::int64_t written = kUploadProgressStart;
};

std::int64_t revise_upload_progress(std::size_t uploaded, std::size_t total) {
  if (total == 0) return kUploadProgressEnd;
  const double share = static_cast<double>(uploaded) / static_cast<double>(total);
  const double span = static_cast<double>(kUploadProgressEnd - kUploadProgressStart);
  return kUploadProgressStart + static_cast<std::int64_t>(std::round(share * span));
}

UploadProgressReporter::UploadProgressReporter(platform::AppHandle& app, db::PoolPtr pool, std::string job_id)
    : app_(app), shared_(std::make_shared<Shared>()) {
  shared_->pool = std::move(pool);
  shared_->job_id = std::move(job_id);
}

UploadProgressReporter::~UploadProgressReporter() { close(); }

void UploadProgressReporter::report(std::size_t uploaded, std::size_t total) { callback()(uploaded, total); }

api::EbayUploadProgress UploadProgressReporter::callback() {
  return [&app = app_, shared = shared_](std::size_t uploaded, std::size_t total) {
    const std::int64_t progress = revise_upload_progress(uploaded, total);
    app.runtime().spawn_follow_up("a progress update of job " + shared->job_id,
                                  [&app, shared, progress] { write(app, *shared, progress); });
  };
}

void UploadProgressReporter::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
}

void UploadProgressReporter::write(platform::AppHandle& app, Shared& shared, std::int64_t progress) {
  std::lock_guard lock(shared.mutex);
  if (shared.closed || progress <= shared.written) return;
  jobs::JobUpdate update{.status = std::string(jobs::kJobRunning), .stage = std::string(kUploadingStage),
                         .progress = progress};
  auto written = jobs::update_job_if_active(*shared.pool, app, shared.job_id, update);
  if (!written) {
    log_warn("The upload progress of job {} was not written: {}", shared.job_id, written.error());
    return;
  }
  shared.written = progress;
}

}  // namespace kerbonix::ebay::lifecycle
