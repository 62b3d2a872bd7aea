#include "jobs/job_guard.hpp"

#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "jobs/job_store.hpp"

namespace kerbonix::jobs {
namespace {

// Closes the job if its row is still active; a row already ended (by the
// operation or by `cancel_job`) is left as it is.
Result<void> close_if_active(db::Pool& pool, platform::AppHandle& app, std::string_view job_id,
                             const CancelFlag& flag, JobGuard::FailedClose failed_close, std::string_view failure) {
  auto row = TRY(db::pool_query_one(pool, "SELECT status, stage, progress FROM jobs WHERE id = ?1", job_id));
  if (!row) return {};
  const std::string status = row->get_text("status");
  if (!is_active_job_status(status)) return {};
  JobUpdate update{.progress = row->get_int("progress"), .mark_finished = true};
  // The flag is read after the row: `cancel_job` sets it before it writes the
  // row, so a cancel that lands in between still ends the job "canceled".
  if (is_canceled(flag)) {
    update.status = kJobCanceled;
    update.stage = kJobCanceled;
    update.error = std::string(kJobCanceledError);
  } else if (failed_close == JobGuard::FailedClose::at_its_stage) {
    update.status = kJobError;
    update.stage = row->get_text("stage");
    update.progress = 100;
    update.error = std::string(failure);
  } else {
    update.status = kJobError;
    update.stage = kJobError;
    update.error = std::string(failure);
  }
  // Written only while still active: a `cancel_job` whose row write landed
  // after the read above must not be overwritten with "error".
  TRY(update_job_if_active(pool, app, job_id, update));
  return {};
}

}  // namespace

JobGuard::JobGuard(const AppState& state, platform::AppHandle& app, std::string job_id, FailedClose failed_close)
    : pool_(state.db),
      registry_(state.job_cancel_flags),
      app_(app),
      job_id_(std::move(job_id)),
      failed_close_(failed_close) {
  flag_ = register_job_cancel_flag(*registry_, job_id_);
}

JobGuard::JobGuard(const AppState& state, platform::AppHandle& app, JobHandOver handed, FailedClose failed_close)
    : pool_(state.db),
      registry_(state.job_cancel_flags),
      app_(app),
      job_id_(std::move(handed.job_id)),
      flag_(std::move(handed.flag)),
      failed_close_(failed_close) {}

JobHandOver JobGuard::hand_over() {
  settled_ = true;
  return JobHandOver{job_id_, flag_};
}

void JobGuard::leave_to_next_start() {
  settled_ = true;
  remove_job_cancel_flag(*registry_, job_id_);
}

JobGuard::~JobGuard() { settle(kJobAbandonedError); }

void JobGuard::settle(std::string_view failure) {
  if (settled_) return;
  settled_ = true;
  if (auto closed = close_if_active(*pool_, app_, job_id_, flag_, failed_close_, failure); !closed) {
    log_warn("Job {} could not be closed: {}", job_id_, closed.error().message);
  }
  remove_job_cancel_flag(*registry_, job_id_);
}

}  // namespace kerbonix::jobs
