#include "startup/ended_processes.hpp"

#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "imports/imports.hpp"
#include "jobs/job_store.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"

namespace kerbonix::startup {

Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             bool alone) {
  if (alone) {
    // No publishing worker takes staged jobs up again in this build, so every
    // active job has nobody left to finish it.
    const std::int64_t closed = TRY(jobs::close_jobs_left_active(pool));
    if (closed > 0) log_info("Closed {} jobs that were still active when Kerbonix last stopped.", closed);
    photos::remove_unnamed_photo_store_files(pool, app, started);
  }
  if (auto temp = platform::private_temp_dir()) imports::remove_abandoned_zip_folders(*temp, started);
  return {};
}

}  // namespace kerbonix::startup
