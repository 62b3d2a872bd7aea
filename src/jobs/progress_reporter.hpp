#pragma once
// The progress a job shows while a long step (a photo upload, say) reports it
// from its own thread. Each report starts a background update, so the step
// never waits for the database, yet the updates land one at a time in the
// order they were reported: a background task writes every value reported so
// far, oldest first, under one lock. An update is written only while the job
// is still active. close(), which the owner calls before it moves the job on,
// first lets the reports already made land and then stops all writing, so no
// progress update ever lands after the job's next state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "db/sqlite.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::jobs {

class JobProgressReporter {
 public:
  // Updates go out as "running" at `stage`.
  JobProgressReporter(platform::AppHandle& app, db::PoolPtr pool, std::string job_id, std::string stage);
  // Closes.
  ~JobProgressReporter();
  JobProgressReporter(const JobProgressReporter&) = delete;
  JobProgressReporter& operator=(const JobProgressReporter&) = delete;

  // Starts the background update to `progress`; nothing once closed.
  void report(std::int64_t progress);
  // A callback for a step that counts `done` of `total` (the media upload's
  // form): each call reports progress_of(done, total). It may outlive the
  // reporter.
  std::function<void(std::size_t, std::size_t)> count_callback(
      std::function<std::int64_t(std::size_t, std::size_t)> progress_of);
  // Writes what was reported and not yet written, then stops: once this
  // returns no update writes any more.
  void close();

 private:
  struct Shared;
  static void report_to(platform::AppHandle& app, const std::shared_ptr<Shared>& shared, std::int64_t progress);
  static void write_pending(platform::AppHandle& app, Shared& shared);
  platform::AppHandle& app_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kerbonix::jobs
