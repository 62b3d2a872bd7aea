/*
 * Creates, updates and finds rows of `jobs`, and announces the writes of single jobs as progress
 * events. Each of those writes stores the row first and sends the event afterwards, so an error
 * from sending reaches the caller with the row already in place. Updates read the row back,
 * because the start and finish times are settled inside the SQL. Callers choose between an
 * unconditional update and one that spares jobs already ended; the find-or-create helper for
 * listings is built from the other functions here.
 */
#include "jobs/job_store.hpp"

#include "services/events.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "platform/app_handle.hpp"

namespace kerbonix::jobs {
namespace {

constexpr std::string_view kListingEntity = "listing";

Result<void> emit_job(platform::AppHandle& app, const Job& job) {
  return services::emit_job_progress(app, jobs::to_job_progress_payload(job));
}

// Newest means latest created_at, not latest update. Ended jobs don't count, so the result is
// empty when the entity has only those.
Result<std::optional<std::string>> newest_active_job_id(db::Pool& pool, std::string_view entity_type,
                                                        std::string_view entity_id, std::string_view job_type) {
  auto row = TRY(db::pool_query_one_cached(pool,
                                    "SELECT id FROM jobs WHERE entity_type = ?1 AND entity_id = ?2 AND job_type = ?3 "
                                    "AND status IN ('staged','queued','running') ORDER BY created_at DESC LIMIT 1",
                                    entity_type, entity_id, job_type));
  if (!row) return std::optional<std::string>{};
  return row->opt_text("id");
}

}  // namespace

// The record is filled in memory, inserted and returned as it is, without reading it back. One
// time stamp serves all its time fields, so created_at and updated_at start out equal.
Result<Job> create_job(db::Pool& pool, platform::AppHandle& app, std::string_view job_type,
                       std::string_view entity_type, std::string_view entity_id, std::string_view status,
                       std::string_view stage, std::int64_t progress, const std::optional<std::string>& error) {
  const std::string now = now_rfc3339();
  Job job;
  job.id = common::new_uuid_v4();
  job.job_type = job_type;
  job.entity_type = entity_type;
  job.entity_id = entity_id;
  job.status = status;
  job.stage = stage;
  job.progress = clamp_job_progress(progress);
  job.error = error;
  job.created_at = now;
  // Only "running" sets a start time: a job created as "queued" gets it from a later update with
  // mark_started, and one created as "done" has a finish time but no start time.
  if (status == jobs::kJobRunning) job.started_at = now;
  // A job born "canceled" or "staged" has not finished anything.
  if (status == jobs::kJobDone || status == jobs::kJobError) job.finished_at = now;
  job.updated_at = now;
  TRY(db::pool_execute_cached(pool,
                       "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, error, "
                       "created_at, started_at, updated_at, finished_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                       job.id, job.job_type, job.entity_type, job.entity_id, job.status, job.stage, job.progress,
                       job.error, job.created_at, job.started_at, job.updated_at, job.finished_at));
  TRY_VOID(emit_job(app, job));
  return job;
}

// Writes whatever the current status is, so it can also change a job that has ended;
// update_job_if_active is the one that leaves such rows alone. The error is replaced too: an
// update without one clears the stored text.
Result<Job> update_job(db::Pool& pool, platform::AppHandle& app, std::string_view job_id, const JobUpdate& update) {
  const std::string now = now_rfc3339();
  const std::int64_t progress = clamp_job_progress(update.progress);
  if (!update.mark_started && !update.mark_finished) {
    TRY(db::pool_execute_cached(pool,
                         "UPDATE jobs SET status = ?1, stage = ?2, progress = ?3, error = ?4, updated_at = ?5 "
                         "WHERE id = ?6",
                         update.status, update.stage, progress, update.error, now, job_id));
  } else {
    // An unset mark binds NULL, and COALESCE then keeps the column as it is. A set mark fills the
    // column only while it is NULL, so a second mark_started doesn't move the first start time.
    const std::optional<std::string> started = update.mark_started ? std::optional(now) : std::nullopt;
    const std::optional<std::string> finished = update.mark_finished ? std::optional(now) : std::nullopt;
    TRY(db::pool_execute_cached(pool,
                         "UPDATE jobs SET status = ?1, stage = ?2, progress = ?3, error = ?4, "
                         "started_at = COALESCE(started_at, ?5), finished_at = COALESCE(finished_at, ?6), "
                         "updated_at = ?7 WHERE id = ?8",
                         update.status, update.stage, progress, update.error, started, finished, now, job_id));
  }
  auto row = TRY(db::pool_query_one_cached(pool, "SELECT * FROM jobs WHERE id = ?1", job_id));
  // An unknown id shows up only here, since an UPDATE that matches no row is not an error in SQL.
  if (!row) return fail(std::string(kJobRowMissingMessage));
  Job job = TRY(jobs::decode_job_row(*row));
  TRY_VOID(emit_job(app, job));
  return job;
}

// Tests the status and writes in one statement, so a cancel can't slip in between a check and the
// write. An empty result means that nothing was announced, and it is a success, not an error.
Result<std::optional<Job>> update_job_if_active(db::Pool& pool, platform::AppHandle& app, std::string_view job_id,
                                                const JobUpdate& update) {
  const std::string now = now_rfc3339();
  const std::optional<std::string> started = update.mark_started ? std::optional(now) : std::nullopt;
  const std::optional<std::string> finished = update.mark_finished ? std::optional(now) : std::nullopt;
  const std::int64_t written =
      TRY(db::pool_execute_cached(pool,
                           "UPDATE jobs SET status = ?1, stage = ?2, progress = ?3, error = ?4, "
                           "started_at = COALESCE(started_at, ?5), finished_at = COALESCE(finished_at, ?6), "
                           "updated_at = ?7 WHERE id = ?8 AND status IN ('staged','queued','running')",
                           update.status, update.stage, clamp_job_progress(update.progress), update.error, started,
                           finished, now, job_id));
  // Zero rows covers both an unknown id and a job that has already ended; the caller can't tell
  // them apart.
  if (written == 0) return std::optional<Job>{};
  auto row = TRY(db::pool_query_one_cached(pool, "SELECT * FROM jobs WHERE id = ?1", job_id));
  if (!row) return std::optional<Job>{};
  Job job = TRY(jobs::decode_job_row(*row));
  TRY_VOID(emit_job(app, job));
  return std::optional<Job>(std::move(job));
}

Result<std::optional<std::string>> find_active_job_id(db::Pool& pool, std::string_view entity_type,
                                                      std::string_view entity_id, std::string_view job_type) {
  return newest_active_job_id(pool, entity_type, entity_id, job_type);
}

// Finds and also updates: the newest active job gets `update` and is announced. Without an active
// job nothing is written, and the result is empty.
Result<std::optional<std::string>> find_latest_job_id(db::Pool& pool, platform::AppHandle& app,
                                                      std::string_view entity_type, std::string_view entity_id,
                                                      std::string_view job_type, const JobUpdate& update) {
  auto id = TRY(newest_active_job_id(pool, entity_type, entity_id, job_type));
  if (!id) return std::optional<std::string>{};
  // The id is returned below even when this update ends the job, so it need not belong to an
  // active job any more.
  TRY(update_job(pool, app, *id, update));
  return id;
}

// Reuses the listing's newest active job of this type, or creates one when there is none. Jobs of
// another type are not touched, so a listing can have a "publish" and a "revise" job side by side.
Result<std::string> ensure_active_listing_job(db::Pool& pool, platform::AppHandle& app, std::string_view listing_id,
                                              std::string_view job_type, const JobUpdate& update) {
  if (auto id = TRY(find_latest_job_id(pool, app, kListingEntity, listing_id, job_type, update))) return *id;
  // create_job takes no marks and derives the times from the status: an update with mark_started
  // and status "queued" leaves a new row without a start time.
  Job job = TRY(create_job(pool, app, job_type, kListingEntity, listing_id, update.status, update.stage,
                           update.progress, update.error));
  return job.id;
}

// Closes photo imports that are still "running" at progress 100 and have not been updated for ten
// seconds. It works on all matching rows at once and sends no events, so the change is seen when
// the jobs are next read.
Result<void> complete_job(db::Pool& pool) {
  // julianday counts in days, so the ten seconds are divided by 86400.0: a row updated 12 seconds
  // ago is closed, one updated 4 seconds ago is left running. The stage becomes "done" only if it
  // was NULL, blank or "importing_photos"; any other stage is kept.
  TRY(db::pool_execute(
      pool,
      "UPDATE jobs SET status = 'done', stage = CASE WHEN stage IS NULL OR TRIM(stage) = '' OR stage = "
      "'importing_photos' THEN 'done' ELSE stage END, progress = 100, updated_at = ?1, finished_at = "
      "COALESCE(finished_at, ?1) WHERE job_type = 'photo_import' AND status = 'running' AND progress >= 100 AND "
      "(julianday('now') - julianday(updated_at)) >= (?2 / 86400.0)",
      now_rfc3339(), std::int64_t{10}));
  return {};
}

}  // namespace kerbonix::jobs
