#include "startup/ended_processes.hpp"

#include "db/sqlite.hpp"
#include "imports/imports.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"
#include "startup/interrupted_work.hpp"

namespace kerbonix::startup {

Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             bool alone) {
  // With another process on these databases, active jobs and fresh files
  // may be its work in progress: both stay.
  if (alone) {
    TRY_VOID(close_interrupted_jobs(pool));
    photos::remove_unnamed_photo_store_files(pool, app, started);
  }
  if (auto temp = platform::private_temp_dir()) imports::remove_abandoned_zip_folders(*temp, started);
  return {};
}

}  // namespace kerbonix::startup
