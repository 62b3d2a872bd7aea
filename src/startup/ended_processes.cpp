#include "startup/ended_processes.hpp"

#include "db/sqlite.hpp"
#include "imports/imports.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"

namespace kerbonix::startup {

Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             bool alone) {
  // Jobs, imports and publish runs still marked active stay as they are: a
  // process on these databases may still own them, and whether one does can't
  // be told from here for every kind of work.
  if (alone) photos::remove_unnamed_photo_store_files(pool, app, started);
  if (auto temp = platform::private_temp_dir()) imports::remove_abandoned_zip_folders(*temp, started);
  return {};
}

}  // namespace kerbonix::startup
