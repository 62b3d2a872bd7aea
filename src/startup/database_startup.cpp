#include "startup/database_startup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "ebay/publishing/publish_queue.hpp"
#include "services/app_state.hpp"
#include "services/environment.hpp"
#include "services/http_client.hpp"
#include "startup/automation_cleanup.hpp"
#include "startup/ended_processes.hpp"
#include "db/migrations.hpp"
#include "startup/publish_statuses.hpp"
#include "db/schema/schema.hpp"
#include "startup/settings/startup_settings.hpp"
#include "startup/templates/builtin_templates.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/diagnostic_log_state.hpp"
#include "diagnostic_log/legacy_move.hpp"
#include "startup/app_ports.hpp"
#include "diagnostic_log/maintenance.hpp"
#include "platform/app_handle.hpp"
#include "platform/file_lock.hpp"
#include "platform/process_mark.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;

namespace {
constexpr std::string_view kMainDatabaseFile = "kerbonix.db";
// Held while one process works the databases through start-up.
constexpr std::string_view kStartupLockFile = "kerbonix.db.startup-lock";
// Held shared by every process from its start-up on.
constexpr std::string_view kInstanceLockFile = "kerbonix.db.instance-lock";
constexpr std::size_t kMainPoolConnections = 5;
// Whether this start is alone, and what the processes before it left. The
// instance lock tells at once when another process runs, but not always when
// none does: its file replaced (a restore, a sync tool writing files anew) or
// removed (a cleaning tool) while a process ran takes that process's hold
// with it. Every process holds its own mark, so the start is alone only when
// no mark shows another running either; what can't be read proves nothing,
// and the start then leaves everything to a later one, as beside a process.
EarlierProcesses earlier_processes(const std::filesystem::path& dir, bool lock_alone) {
  EarlierProcesses earlier{.alone = false, .data_dir = dir};
  if (!lock_alone) return earlier;
  auto marks = platform::read_marks(dir);
  if (!marks) {
    log_warn("The marks of the processes before this one could not be read: {}. This start leaves jobs, publishes "
             "and the photo store as they are, as beside another process; no start mends what is left until the data "
             "folder {} can be listed again.",
             marks.error().message, dir.string());
    return earlier;
  }
  if (marks->running) {
    log_warn("Another Kerbonix process runs on this library (its mark {} shows it), though the file of the instance "
             "lock said none does: that file was replaced or removed while it ran. This start leaves jobs, publishes "
             "and the photo store to it; a start after it has ended mends what is left.",
             *marks->running);
    return earlier;
  }
  earlier.alone = true;
  earlier.marks_left = std::move(marks->left);
  return earlier;
}

// The data folder, made where missing and kept owner-only: it holds the
// seller's data. What stands in its way is named.
Result<void> make_data_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    // The nearest entry on the way that is there: a file, or a link to
    // nothing, where a folder should be.
    for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
      struct stat entry {};
      if (::stat(at.c_str(), &entry) == 0) {
        if (S_ISDIR(entry.st_mode)) break;
        return fail(fmt::format("The data folder {} can't be made: {} is {}, not a folder. Move it away, then start "
                                "Kerbonix again.",
                                dir.string(), at.string(),
                                S_ISREG(entry.st_mode) ? "a file" : platform::file_kind_text(entry.st_mode)));
      }
      if (::lstat(at.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        return fail(fmt::format("The data folder {} can't be made: {} is a symbolic link to nothing. Remove it, then "
                                "start Kerbonix again.",
                                dir.string(), at.string()));
      }
      if (at == at.parent_path()) break;
    }
    return fail(fmt::format("The data folder {} can't be made: {}. Check that your user may write there, then start "
                            "Kerbonix again.",
                            dir.string(), ec.message()));
  }
  if (::chmod(dir.c_str(), 0700) != 0) {
    return fail(fmt::format("The data folder {} can't be kept to your user alone: {}. It may belong to another "
                            "user: make it yours, then start Kerbonix again.",
                            dir.string(), std::strerror(errno)));
  }
  return {};
}

}  // namespace

// Every step runs only after the one before it succeeded; the first failure's
// own text is the result. What earlier steps committed stays, and each step can
// run again over its own results on the next start.
Result<std::shared_ptr<AppState>> initialize_database(platform::AppHandle& app) {
  const SystemTime started = now_utc();
  // 1. The data directory.
  const std::filesystem::path dir = TRY(services::resolve_app_data_dir(app));

  // 2. Create it, owner-only: it holds the seller's data.
  TRY_VOID(make_data_folder(dir));

  // Starts running at once (several windows opened together, a script beside
  // the desktop) take turns: each finds the databases as the one before left
  // them, never half migrated.
  auto startup_lock = TRY(platform::ExclusiveFileLock::acquire(dir / kStartupLockFile));
  // Taken under the start-up lock, so whether anyone else holds it stays true
  // until this start ends.
  auto instance = TRY(platform::SharedFileLock::acquire(dir / kInstanceLockFile));
  // What the processes before this one left of their marks, read before this
  // one's own is made: a start alone mends what they left, after the
  // templates.
  const EarlierProcesses earlier = earlier_processes(dir, instance.alone);
  // Held from here to a clean close: a process that ends without one leaves it.
  auto mark = TRY(platform::ProcessMark::create(dir));

  // 3. The main database.
  PoolOptions main_pool_options;
  main_pool_options.max_connections = kMainPoolConnections;
  auto main_pool = Pool::open(dir / kMainDatabaseFile, OpenOptions{}, main_pool_options);
  if (!main_pool) return fail(main_pool.error());
  Pool& main = **main_pool;
  // A database of a newer version is refused before any step changes it.
  TRY_VOID(check_migration_ledger(main));

  // 4. The diagnostics database; a damaged one is set aside, not fatal.
  PoolPtr diagnostics = TRY(diagnostic_log::open_diagnostics_database_or_start_fresh(dir));

  // 5. Diagnostics kept in the main database by earlier builds.
  TRY_VOID(diagnostic_log::move_legacy_diagnostic_log(main, *diagnostics));

  // The state is made here, filled in step 20: the upkeep below is this app's,
  // and its flag lives in the state.
  auto state = std::make_shared<AppState>();

  // 6. Attribute index upkeep in the background; never awaited.
  diagnostic_log::spawn_diagnostic_attribute_index_maintenance_once(
      app.runtime(), diagnostics, diagnostic_log::diagnostic_log_state(*state).attribute_maintenance_running);

  // 7, 8. Ledger repair, then the migrations.
  TRY_VOID(repair_migration_ledger(main));
  TRY_VOID(run_embedded_migrations(main));

  // 9. Whatever the migrations leave out.
  TRY_VOID(schema::ensure_schema(main));

  // 10 to 12. Clean-ups of stored data of older versions.
  TRY_VOID(backfill_ebay_source_evidence(main));
  TRY_VOID(remove_value_level_learning(main));
  TRY_VOID(canonicalize_publish_statuses(main));

  // 13 to 17. Settings.
  TRY_VOID(seed_default_settings(main, app.resource_dir()));
  TRY_VOID(run_settings_upgrades_first_group(main));
  TRY_VOID(run_settings_upgrades_second_group(main));
  TRY_VOID(purge_retired_credential_settings(main));
  TRY_VOID(move_cloud_token_to_secure_store(main));

  // 18, 19. Built-in templates.
  TRY_VOID(ensure_default_template(main));
  TRY_VOID(reconcile_builtin_music_templates(main));

  // Jobs and files a process that ended midway left.
  TRY_VOID(clear_what_ended_processes_left(main, app, started, earlier));
  // Alone, under the start-up lock: whoever claimed what is in flight has
  // ended, whatever its mark says. The resume takes those claims up.
  if (earlier.alone) {
    if (auto claims = ebay::publishing::publish_claims_in_flight(main)) {
      state->publish_claims_left_at_start = std::make_shared<const std::vector<PublishClaim>>(std::move(*claims));
    } else {
      log_warn("The publishes an earlier run left in flight could not be read: {}. Each is judged by its process's "
               "mark when the publishing worker resumes.",
               claims.error().message);
    }
  }

  // 20. The state: the two pools and fresh, empty coordination objects.
  state->instance_lock = std::make_shared<platform::SharedFileLock>(std::move(instance.lock));
  state->started_alone = earlier.alone;
  state->process_mark = std::make_shared<platform::ProcessMark>(std::move(mark));
  state->db = std::move(*main_pool);
  state->diagnostics_db = std::move(diagnostics);
  // The shared HTTP client is built now, so one that can't be built ends
  // start-up rather than a later request.
  services::shared_http_client();
  fill_app_ports(*state);
  return state;
}

void close_databases(AppState& state, WorkEnded work) {
  if (state.db) state.db->close();
  if (state.diagnostics_db) state.diagnostics_db->close();
  if (work == WorkEnded::finished && state.process_mark) state.process_mark->clear();
}

}  // namespace kerbonix::startup
