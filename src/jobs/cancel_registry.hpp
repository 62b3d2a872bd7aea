#pragma once
// Cancel flags of running jobs, by job id. A job registers its flag when it
// starts, tests it between its steps and removes it when it ends; `cancel_job`
// looks the flag up and sets it. The registry's lock is held for one map
// operation only; the flag itself is read and set without it. A plain mutex
// can't be left broken by a failing holder, so registration never fails.

#include <atomic>
#include <memory>
#include <string_view>

#include "services/app_state.hpp"

namespace kerbonix::jobs {

// Shared by the registry, the running job and, briefly, the canceller. It only
// ever goes from false to true.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Makes a fresh (false) flag for the job and files it under its id, replacing
// an earlier entry of that id; whoever still holds the old flag keeps it.
CancelFlag register_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id);

// A further share of the job's flag, or null when none is registered.
CancelFlag lookup_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id);

// Drops the registry's share; a job still holding the flag keeps seeing it.
void remove_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id);

// Drops the registry's share only while it is still `flag`: a run that a later
// run of the same job replaced leaves the later run's flag in place.
void remove_own_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id, const CancelFlag& flag);

// Whether `flag` is the one registered for the job: false once a later run
// registered its own (or the flag was removed).
bool is_current_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id, const CancelFlag& flag);

inline bool is_canceled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

}  // namespace kerbonix::jobs
