/*
 * Runs an import from the check of its target to the closing of its job row. The calling thread
 * starts one runtime task per planned item, with a semaphore bounding how many run; each task puts
 * its ending on a queue shared under a mutex. The same calling thread takes endings off in
 * batches, writes the photo rows and alone changes the result, so the result needs no lock. Once
 * the last started task is joined, positions are settled, the row is closed and the listing change
 * is announced.
 */
#include "imports/import_job.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <fmt/format.h>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include "common/cpu_count.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "db/pool_statements.hpp"
#include "imports/import_debug.hpp"
#include "jobs/job_guard.hpp"
#include "jobs/job_store.hpp"
#include "listings/listing_reads.hpp"
#include "photos/assignment.hpp"
#include "photos/auto_crop.hpp"
#include "photos/ingest.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/events.hpp"

namespace kerbonix::imports {
namespace {

// Also the semaphore's compile-time maximum, so the permit count given to Shared must not exceed
// it; import_concurrency clamps to the same constant.
constexpr unsigned kMaxImportConcurrency = 8;
// Endings joined at once while items are still being started.
constexpr std::size_t kRowBatch = 64;

// What the running tasks share with the job; held by every task so it outlives
// the last of them.
struct Shared {
  // Progress and target are copied in, while state and app stay references: they have to outlive
  // the tasks, which holds because the job joins each started task before it returns.
  Shared(AppState& state, platform::AppHandle& app, ImportProgressContext progress, ImportTarget target,
         jobs::CancelFlag cancel, unsigned permits)
      : state(state), app(app), progress(std::move(progress)), target(std::move(target)), cancel(std::move(cancel)),
        permits(static_cast<std::ptrdiff_t>(permits)) {}
  AppState& state;
  platform::AppHandle& app;
  const ImportProgressContext progress;
  const ImportTarget target;
  const jobs::CancelFlag cancel;
  // Raised by the file and ZIP tasks themselves for their progress events. The job counts joined
  // endings separately, and its row follows that count.
  std::atomic<std::uint64_t> completed{0};
  std::counting_semaphore<kMaxImportConcurrency> permits;
  std::mutex mutex;
  std::condition_variable ended_cv;
  // Guarded by mutex; ended_cv is signalled after each push.
  std::deque<TaskEnding> ended;
};

// Rounds down and stays within 100: 2 of 3 gives 66. A total of 0 counts as 1, so nothing is
// divided by zero.
std::int64_t percent(std::uint64_t part, std::uint64_t total) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(part * 100 / std::max<std::uint64_t>(total, 1), 100));
}

void update_progress(AppState& state, platform::AppHandle& app, const std::string& job_id, std::string_view status,
                     std::string_view stage, std::int64_t progress, std::optional<std::string> error,
                     bool finished) {
  // A failed row write is only logged, because the photos matter more than the progress display
  // and the import goes on.
  auto updated = jobs::update_job(
      *state.db, app, job_id,
      jobs::JobUpdate{std::string(status), std::string(stage), progress, std::move(error), false, finished});
  if (!updated) log_warn("photo import {}: the job row could not be updated: {}", job_id, updated.error().message);
}

// The highest position in use, or -1 for a listing without photos, so that the first new photo
// lands on 0.
Result<std::int64_t> base_order_index(AppState& state, const std::string& listing_id) {
  auto row = TRY(db::pool_query_one(
      *state.db, "SELECT COALESCE(MAX(order_index), -1) AS top FROM photos WHERE listing_id = ?1", listing_id));
  return row ? row->opt_int("top").value_or(-1) : -1;
}

// The positions were fixed before any file was written; another import or
// an assignment into the listing may have taken some meanwhile.
void settle_positions(AppState& state, const std::string& listing_id, ImportResult& result) {
  std::vector<std::string> ids;
  ids.reserve(result.photos.size());
  for (const Photo& photo : result.photos) ids.push_back(photo.id);
  // One shift applies to all the new photos, and it is added to the returned copies below as well.
  // If the check fails, they keep the positions planned at the start.
  auto shift = photos::settle_appended_photo_positions(*state.db, listing_id, ids);
  if (!shift) {
    log_warn("photo import into {}: the new photos' positions were not checked: {}", listing_id, shift.error().message);
    return;
  }
  for (Photo& photo : result.photos) photo.order_index += *shift;
}

// Nothing is worked on for a listing or a folder that isn't there.
Result<void> check_import_target(db::Pool& pool, const ImportTarget& target) {
  // An absent id is not looked up, so an import without listing and folder passes. With both
  // missing from the database, the listing is the one reported.
  if (target.listing_id &&
      !TRY(db::pool_query_one(pool, "SELECT 1 FROM listings WHERE id = ?1", *target.listing_id))) {
    return fail(ErrorKind::not_found, std::string(listings::kListingNotFoundRefreshList));
  }
  if (target.folder_id &&
      !TRY(db::pool_query_one(pool, "SELECT 1 FROM photo_folders WHERE id = ?1", *target.folder_id))) {
    return fail(ErrorKind::not_found, std::string(kImportFolderNotFound));
  }
  return {};
}

Result<void> touch_listing(AppState& state, const std::string& listing_id) {
  TRY(db::pool_execute(*state.db, "UPDATE listings SET updated_at = ?1 WHERE id = ?2", now_rfc3339(), listing_id));
  return {};
}

// The body of the job, run while the guard is alive. A TRY that returns before the first task is
// spawned leaves the row to the guard; from the spawn loop on, problems are collected as endings
// instead until all tasks are joined.
Result<ImportResult> run_guarded(AppState& state, platform::AppHandle& app, ImportKind kind, const ImportTarget& target,
                                 const std::string& entity_type, const std::string& entity_id,
                                 jobs::JobGuard& guard,
                                 const std::function<Result<ImportPlan>(const std::string&)>& plan_items,
                                 const ImportItemTask& task) {
  const std::string& job_id = guard.job_id();
  const bool zip = kind == ImportKind::Zip;
  if (zip) {
    emit_photo_import_debug_if_enabled(
        app, "import_zip:start",
        fmt::format("job_id={} entity_type={} listing_id={} folder_id={} batch_id={}", job_id, entity_type,
                    debug_optional(target.listing_id), debug_optional(target.folder_id),
                    debug_optional(target.batch_id)));
  }
  const ImportPlan plan = TRY(plan_items(job_id));
  if (zip) {
    emit_photo_import_debug_if_enabled(
        app, "import_zip:planned",
        fmt::format("job_id={} entry_count={} planned_skipped={}", job_id, plan.items, plan.planned_skipped));
  }
  // At least 1, so an empty plan is announced as 0 of 1 and then closes as done at 100 percent.
  const std::uint64_t total = std::max<std::uint64_t>(plan.items, 1);
  ImportProgressContext progress{job_id,           entity_type,      entity_id, target.batch_id,
                                 target.listing_id, target.folder_id, total};
  send_import_progress(app, progress, 0, jobs::kJobRunning);

  ImportResult result;
  result.skipped = plan.planned_skipped;
  const unsigned concurrency = import_concurrency();
  if (zip) {
    emit_photo_import_debug_if_enabled(app, "import_zip:concurrency",
                                       fmt::format("job_id={} concurrency={} total={}", job_id, concurrency, total));
  }
  std::int64_t base = -1;
  if (target.listing_id) base = TRY(base_order_index(state, *target.listing_id));

  auto shared = std::make_shared<Shared>(state, app, progress, target, guard.cancel_flag(), concurrency);
  bool cancel_seen = false;
  std::size_t spawned = 0;
  std::uint64_t joined = 0;
  // The row moves when its percentage does: a row write (and its event) per
  // file would cost a database commit per file, and show nothing more.
  std::int64_t written_percent = 0;
  // Endings are joined in batches: the photos stored meanwhile get their rows
  // in one commit, then each ending is counted in the order it came.
  auto join = [&](std::deque<TaskEnding> batch) {
    // stored_at[k] is the batch index of stored[k]. Endings imported, skipped, imported give
    // stored_at {0, 2}, so a refusal at k = 1 replaces batch[2]. The photos are copied because the
    // endings still need theirs when they are recorded below.
    std::vector<Photo> stored;
    std::vector<std::size_t> stored_at;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batch[i].kind != TaskEnding::Kind::Imported) continue;
      stored.push_back(*batch[i].photo);
      stored_at.push_back(i);
    }
    // A photo whose row was refused becomes a failed ending before anything is counted, so it
    // never appears among the imported photos.
    auto refused = photos::insert_stored_photo_rows(*state.db, app, stored);
    for (std::size_t k = 0; k < refused.size(); ++k) {
      if (refused[k]) batch[stored_at[k]] = TaskEnding::failed(std::move(*refused[k]));
    }
    for (TaskEnding& ending : batch) {
      ++joined;
      record_import_outcome(result, std::move(ending));
      if (zip) {
        // Traces the first five endings, every 25th and the last, to keep the trace of a large
        // archive short.
        if (joined < 6 || joined % 25 == 0 || joined == total) {
          emit_photo_import_debug_if_enabled(
              app, "import_zip:join-progress",
              fmt::format("job_id={} completed={} total={} imported={} skipped={} errors={}", job_id, joined, total,
                          result.imported, result.skipped, result.errors.size()));
        }
        // A cancelled ZIP import stops moving its row forward.
        if (guard.canceled()) {
          cancel_seen = true;
          // Skips only the row update; the remaining endings of the batch are still counted and
          // recorded.
          continue;
        }
      }
      // With 1000 items the row is written at every tenth ending; with 3 items, at 33, 66 and 100.
      if (const std::int64_t now = percent(joined, total); now != written_percent) {
        update_progress(state, app, job_id, jobs::kJobRunning, kImportingStage, now, std::nullopt, false);
        written_percent = now;
      }
      // Drop tasks send no progress events of their own, so theirs go out here; file and ZIP tasks
      // have already reported from inside the task.
      if (kind == ImportKind::Drop) send_import_progress(app, progress, joined, jobs::kJobRunning);
      if (guard.canceled()) cancel_seen = true;
    }
  };
  // All endings that came in, once there are enough for a batch (or, with
  // `wait`, once there is one).
  auto take_ended = [&](bool wait) {
    // The queue is swapped for an empty one under the lock and joined after it is released, so
    // tasks can go on adding endings while the rows are written.
    std::unique_lock hold(shared->mutex);
    if (wait) shared->ended_cv.wait(hold, [&] { return !shared->ended.empty(); });
    if (!wait && shared->ended.size() < kRowBatch) return std::deque<TaskEnding>();
    return std::exchange(shared->ended, {});
  };
  // From here to the end of joining nothing returns early: the tasks hold
  // permits and results the job must collect.
  for (std::size_t i = 0; i < plan.items; ++i) {
    if (guard.canceled()) {
      cancel_seen = true;
      break;
    }
    // Blocks the job's thread until a running task gives its permit back, which keeps the number
    // of running tasks at the chosen concurrency.
    shared->permits.acquire();
    // A cancel that came while waiting for the permit stops this item too.
    if (guard.canceled()) {
      shared->permits.release();
      cancel_seen = true;
      break;
    }
    // Positions follow the plan's order, whatever order the tasks end in. With base 4, item 0 gets
    // 5 and item 2 gets 7, even if item 1 is skipped. Without a listing each photo gets 0.
    const std::int64_t order_index = target.listing_id ? base + static_cast<std::int64_t>(i) + 1 : 0;
    if (zip && (i < 3 || i % 50 == 0)) {
      emit_photo_import_debug_if_enabled(app, "import_zip:entry-scheduled",
                                         fmt::format("job_id={} offset={} entry_name={} order_index={}", job_id, i,
                                                     plan.item_name ? plan.item_name(i) : std::string(), order_index));
    }
    // The joining loop waits until joined reaches this count, so each task counted here has to
    // queue exactly one ending.
    ++spawned;
    // The task function is captured by reference and belongs to the caller of run_import_job, so
    // it stays valid until the last ending is joined. The shared state is captured by value, as a
    // task may still be releasing the mutex when the job has moved on.
    app.runtime().spawn([shared, &task, i, order_index] {
      TaskEnding ending;
      try {
        const ImportTaskContext context{shared->state,  shared->app,    shared->cancel, shared->completed,
                                        shared->progress, shared->target, order_index};
        ending = task(i, context);
      } catch (const std::exception& e) {
        // The exception ends this item alone: it is recorded as a skip with a message, and the
        // other items go on.
        ending = TaskEnding::task_error(fmt::format("The import of one file stopped unexpectedly: {}", e.what()));
      }
      // Released before the ending is queued, so the next item can start without waiting for this
      // one to be joined.
      shared->permits.release();
      std::lock_guard hold(shared->mutex);
      shared->ended.push_back(std::move(ending));
      shared->ended_cv.notify_one();
    });
    // Joins only when at least 64 endings have gathered. Whatever remains after the last start, or
    // after a cancel, is collected by the waiting loop below.
    if (auto batch = take_ended(false); !batch.empty()) join(std::move(batch));
  }
  while (joined < spawned) join(take_ended(true));

  // Done before the cancel is handled, because photos stored before a cancel stay imported and
  // need settled positions too.
  if (target.listing_id) settle_positions(state, *target.listing_id, result);

  if (cancel_seen) {
    // With 10 items, 6 joined and 4 imported, a cancelled ZIP import closes at 60 percent and the
    // other kinds at 40.
    const std::uint64_t basis = zip ? joined : result.imported;
    update_progress(state, app, job_id, jobs::kJobCanceled, jobs::kJobCanceled, percent(basis, total),
                    std::string(jobs::kJobCanceledError), true);
    send_import_progress(app, progress, joined, jobs::kJobCanceled);
    // The row is already closed at this point, yet an error here is still returned in place of the
    // result.
    TRY_VOID(services::emit_listings_changed(app));
    return result;
  }

  // Only photos that went into a listing are cropped. A file import crops them even after a late
  // cancel; ZIP and drop imports then leave them as they are.
  if (target.listing_id) {
    // The pass's failures are its own; the import stands either way.
    if (kind == ImportKind::Files || !guard.canceled()) {
      (void)photos::auto_crop_photos_for_listing(*state.db, result.photos);
    }
    if (result.imported > 0) TRY_VOID(touch_listing(state, *target.listing_id));
  }

  // Covers a cancel that came after the last ending was joined. All items are through by then, so
  // the row closes at 100 percent: as canceled for files and drops, as done for a ZIP.
  const bool canceled_late = kind != ImportKind::Zip && guard.canceled();
  if (canceled_late) {
    update_progress(state, app, job_id, jobs::kJobCanceled, jobs::kJobCanceled, 100,
                    std::string(jobs::kJobCanceledError), true);
    if (kind == ImportKind::Files) send_import_progress(app, progress, joined, jobs::kJobCanceled);
  } else {
    update_progress(state, app, job_id, jobs::kJobDone, jobs::kJobDone, 100, std::nullopt, true);
    send_import_progress(app, progress, joined, jobs::kJobDone);
  }
  if (zip) {
    emit_photo_import_debug_if_enabled(app, "import_zip:done",
                                       fmt::format("job_id={} imported={} skipped={} errors={}", job_id,
                                                   result.imported, result.skipped, result.errors.size()));
  }
  TRY_VOID(services::emit_listings_changed(app));
  return result;
}

}  // namespace

void send_import_progress(platform::AppHandle& app, const ImportProgressContext& context, std::uint64_t completed,
                          std::string_view status) {
  (void)services::emit_photo_import_progress(
      app, services::PhotoImportProgressPayload{context.job_id, context.entity_type, context.entity_id,
                                                std::string(status), static_cast<std::int64_t>(completed),
                                                static_cast<std::int64_t>(context.total), context.batch_id,
                                                context.listing_id, context.folder_id});
}

// A failure counts as a skip and adds its message too: 3 imported, 1 skipped and 1 failed give
// imported 3, skipped 2 and one error. An imported ending must carry its photo, which is moved out
// here.
void record_import_outcome(ImportResult& result, TaskEnding ending) {
  switch (ending.kind) {
    case TaskEnding::Kind::Imported:
      ++result.imported;
      result.photos.push_back(std::move(*ending.photo));
      return;
    case TaskEnding::Kind::Skipped:
      ++result.skipped;
      return;
    case TaskEnding::Kind::Failed:
    case TaskEnding::Kind::TaskError:
      ++result.skipped;
      result.errors.push_back(std::move(ending.message));
      return;
  }
}

// 12 logical processors with all 12 allowed give 6; 32 with 4 allowed give 4, not 8. A single
// processor halves to 0 and is raised to 1, and 0 allowed cores count as 1, so the semaphore has
// at least one permit.
unsigned import_concurrency(unsigned logical_processors, unsigned allowed_cores) {
  const unsigned n = logical_processors == 0 ? 8 : logical_processors;
  return std::min(std::clamp(n / 2, 1U, kMaxImportConcurrency), std::max(allowed_cores, 1U));
}

unsigned import_concurrency() { return import_concurrency(common::machine_cpu_count(), common::usable_cpu_count()); }

Result<ImportResult> run_import_job(AppState& state, platform::AppHandle& app, ImportKind kind,
                                    const ImportTarget& target,
                                    const std::function<Result<ImportPlan>(const std::string& job_id)>& plan,
                                    const ImportItemTask& task) {
  // Comes before create_job, so a refused target leaves no row behind.
  TRY_VOID(check_import_target(*state.db, target));
  const std::string entity_type = target.listing_id ? "listing" : "photos";
  // A photo import without a listing is filed under "unassigned", even when it names a folder.
  const std::string entity_id = target.listing_id ? *target.listing_id : "unassigned";
  const jobs::Job job = TRY(jobs::create_job(*state.db, app, kPhotoImportJobType, entity_type, entity_id,
                                             jobs::kJobRunning, kImportingStage, 0, std::nullopt));
  // Created straight after the row, so that errors returned by run_guarded pass through finish as
  // well.
  jobs::JobGuard guard(state, app, job.id);
  auto finished = guard.finish(run_guarded(state, app, kind, target, entity_type, entity_id, guard, plan, task));
  // Every decoded and encoded image of the import has been freed by now.
  give_back_freed_memory();
  return finished;
}

}  // namespace kerbonix::imports
