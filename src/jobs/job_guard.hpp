#pragma once
// The scope of an operation that runs a job. It registers the job's cancel flag
// and, when the operation ends, removes the flag and makes sure the job row is
// not left active: a job the operation did not close is closed "canceled" when
// its flag was set, otherwise "error" with the operation's failure text (at
// stage "error", or at the stage it had reached with progress 100, as the
// operation chose). The
// checks run on every way out, early returns through TRY included.
//
// Usage:
//
//   Result<ImportResult> import_photos(AppState& state, platform::AppHandle& app, ...) {
//     jobs::Job job = TRY(jobs::create_job(*state.db, app, "photo_import", "photos", "unassigned",
//                                          "running", "importing_photos", 0, std::nullopt));
//     jobs::JobGuard guard(state, app, job.id);
//     return guard.finish(import_files(guard, ...));
//   }
//
//   // import_files may TRY freely. It tests guard.canceled() (or hands
//   // guard.cancel_flag() to its tasks) between steps, and closes the job itself
//   // on its ordinary ends with jobs::update_job and mark_finished:
//   //   "done"/"done"/100, or "canceled"/"canceled" with kJobCanceledError.
//
// A job whose operation passes it on to a later task (the promotion retry
// task) is handed over: hand_over() leaves the row and the registered flag as
// they are, and the task adopts both with a guard of its own. One that the
// next start takes up (a promotion that only waited when the process began to
// stop) is left to it: leave_to_next_start() keeps the row as it is.
//
// Only for jobs that end with their operation: a job left "staged" or "queued"
// for a worker to take up later must not be guarded, or it would be closed.
//
// finish() hands the outcome back unchanged after the clean-up; a guard left
// without finish() (an early return before it) cleans up in its destructor and
// closes an open job with kJobAbandonedError. Clean-up failures are logged, never
// returned: the operation's own outcome is what its caller needs to see.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "jobs/cancel_registry.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::jobs {

// The error of a job whose operation stopped without saying why.
inline constexpr std::string_view kJobAbandonedError = "The operation stopped before its job was finished.";

// A guarded job on its way from one task to the next: the job id and the
// flag that stays registered for it.
struct JobHandOver {
  std::string job_id;
  CancelFlag flag;
};

class JobGuard {
 public:
  // How a failed operation's job is closed.
  enum class FailedClose {
    // Stage "error", the progress it had reached.
    error_stage,
    // The stage it had reached, progress 100: the row says where it failed.
    at_its_stage,
  };

  // Registers a fresh cancel flag for the job.
  JobGuard(const AppState& state, platform::AppHandle& app, std::string job_id,
           FailedClose failed_close = FailedClose::error_stage);
  // Adopts a handed-over job with its flag, registered as it is.
  JobGuard(const AppState& state, platform::AppHandle& app, JobHandOver handed,
           FailedClose failed_close = FailedClose::error_stage);
  ~JobGuard();
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;

  const std::string& job_id() const { return job_id_; }
  const CancelFlag& cancel_flag() const { return flag_; }
  bool canceled() const { return is_canceled(flag_); }

  // Ends the guarded operation with its outcome: closes the job if it is still
  // active (with the outcome's message when it failed) and removes the flag.
  // Gives the job and its flag up to the task that carries the job on; the
  // guard then closes nothing and removes nothing.
  JobHandOver hand_over();
  // The process ends before the operation's next step, which the next start
  // takes up from the row: the row stays as it is, active, and the flag goes.
  void leave_to_next_start();

  template <class T>
  Result<T> finish(Result<T> outcome) {
    settle(outcome ? std::string_view(kJobAbandonedError) : std::string_view(outcome.error().message));
    return outcome;
  }

 private:
  void settle(std::string_view failure);

  db::PoolPtr pool_;
  std::shared_ptr<JobCancelFlags> registry_;
  platform::AppHandle& app_;
  std::string job_id_;
  CancelFlag flag_;
  FailedClose failed_close_;
  bool settled_ = false;
};

}  // namespace kerbonix::jobs
