/*
 * Lists jobs from the database and cancels one by flag and by row. Both lists first close idle
 * finished photo imports, so reading also writes, and a failure of that step fails the list.
 */
#include "jobs/job_lists.hpp"

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "jobs/cancel_registry.hpp"
#include "jobs/job_store.hpp"
#include "services/events.hpp"

namespace kerbonix::jobs {
namespace {

// One row that can't be decoded fails the whole list; no partial result is returned.
Result<std::vector<Job>> decode_jobs(const std::vector<db::Row>& rows) {
  std::vector<Job> jobs;
  jobs.reserve(rows.size());
  for (const db::Row& row : rows) jobs.push_back(TRY(decode_job_row(row)));
  return jobs;
}

}  // namespace

Result<std::vector<Job>> list_jobs(db::Pool& pool, const std::optional<std::string>& status,
                                   std::optional<std::int64_t> limit) {
  // Runs before the query, so an import closed here already reads "done" and, with its fresh
  // updated_at, sorts near the top.
  TRY_VOID(complete_job(pool));
  const std::int64_t n = effective_job_list_limit(limit);
  if (!status) {
    return decode_jobs(TRY(db::pool_query(pool, "SELECT * FROM jobs ORDER BY updated_at DESC LIMIT ?1", n)));
  }
  // Must come before the exact match below: "in_progress" is a filter word, not one of the job
  // status constants, so comparing it with the column would miss the active jobs.
  if (*status == kInProgressFilter) {
    return decode_jobs(TRY(db::pool_query(
        pool, "SELECT * FROM jobs WHERE status IN ('staged','queued','running') ORDER BY updated_at DESC LIMIT ?1",
        n)));
  }
  return decode_jobs(
      TRY(db::pool_query(pool, "SELECT * FROM jobs WHERE status = ?1 ORDER BY updated_at DESC LIMIT ?2", *status, n)));
}

Result<std::vector<Job>> list_jobs_for_listing(db::Pool& pool, std::string_view listing_id,
                                               std::optional<std::int64_t> limit) {
  TRY_VOID(complete_job(pool));
  return decode_jobs(TRY(db::pool_query(pool,
                                        "SELECT * FROM jobs WHERE entity_type = 'listing' AND entity_id = ?1 "
                                        "ORDER BY updated_at DESC LIMIT ?2",
                                        listing_id, effective_job_list_limit(limit))));
}

Result<void> cancel_job(const AppState& state, platform::AppHandle& app, std::string_view job_id) {
  // The running task stops at its next test even if the row can't be written.
  if (CancelFlag flag = lookup_job_cancel_flag(*state.job_cancel_flags, job_id)) {
    // The release store pairs with the acquire load in is_canceled. Setting the flag before the
    // row lets a JobGuard that read the row as active still see the cancel.
    flag->store(true, std::memory_order_release);
  }
  db::Pool& pool = *state.db;
  const std::string now = now_rfc3339();
  // The status test is part of the UPDATE, so a job that ends just before it keeps its own
  // outcome.
  TRY(db::pool_execute(pool,
                       "UPDATE jobs SET status = 'canceled', stage = 'canceled', "
                       "error = COALESCE(error, 'Canceled by user'), updated_at = ?1, "
                       "finished_at = COALESCE(finished_at, ?1) "
                       "WHERE id = ?2 AND status IN ('staged','queued','running')",
                       now, job_id));
  // Read back whether or not the update matched, so the event carries the stored state, such as
  // "done" for a job that had already ended.
  auto row = TRY(db::pool_query_one(pool, "SELECT * FROM jobs WHERE id = ?1", job_id));
  if (!row) return {};
  Job job = TRY(decode_job_row(*row));
  return services::emit_job_progress(app, to_job_progress_payload(job));
}

}  // namespace kerbonix::jobs
