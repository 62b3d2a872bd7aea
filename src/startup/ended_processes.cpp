#include "startup/ended_processes.hpp"

#include "core/log.hpp"
#include "db/schema/repair_markers.hpp"
#include "db/sqlite.hpp"
#include "imports/imports.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"
#include "platform/process_mark.hpp"
#include "startup/interrupted_work.hpp"

namespace kerbonix::startup {

namespace {

// Whether a file may sit in the photo store without its row: only a write cut
// between the two leaves one, and only a process that did not close (or an
// import it left open) cuts one. Before processes kept marks, how the last
// one ended is not known.
bool store_may_hold_what_no_row_names(const EarlierProcesses& earlier, const ClosedJobs& closed,
                                      bool tidied_for_marks) {
  if (!earlier.marks_left) {
    log_warn("The marks of earlier runs could not be read: {}. The photo store is tidied as after a crash.",
             earlier.marks_left.error().message);
    return true;
  }
  return !tidied_for_marks || !earlier.marks_left->empty() || closed.imports > 0;
}

Result<bool> tidied_since_processes_keep_marks(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  return TRY(db::schema::repair_is_done(*conn, db::schema::kPhotoStoreTidiedForMarksRepair));
}

}  // namespace

Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             const EarlierProcesses& earlier) {
  // With another process on these databases, active jobs and fresh files
  // may be its work in progress: both stay.
  if (earlier.alone) {
    const ClosedJobs closed = TRY(close_interrupted_jobs(pool));
    const bool tidied_for_marks = TRY(tidied_since_processes_keep_marks(pool));
    if (store_may_hold_what_no_row_names(earlier, closed, tidied_for_marks) &&
        photos::remove_unnamed_photo_store_files(pool, app, started)) {
      // A mark goes only once the tidy it called for has run.
      if (earlier.marks_left) platform::remove_marks(earlier.data_dir, *earlier.marks_left);
      if (!tidied_for_marks) {
        auto conn = TRY(pool.acquire());
        TRY_VOID(db::schema::mark_repair_done(*conn, db::schema::kPhotoStoreTidiedForMarksRepair, now_rfc3339()));
      }
    }
  }
  if (auto temp = platform::private_temp_dir()) imports::remove_abandoned_zip_folders(*temp, started);
  return {};
}

}  // namespace kerbonix::startup
