#pragma once
// The jobs view: reading jobs newest-updated first, and canceling one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "jobs/job.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::jobs {

// The status filter that stands for every active status.
inline constexpr std::string_view kInProgressFilter = "in_progress";
inline constexpr std::int64_t kDefaultJobListLimit = 200;

// 200 when absent; anything below 1 reads as 1.
constexpr std::int64_t effective_job_list_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultJobListLimit;
  return *limit < 1 ? 1 : *limit;
}

// Closes idle finished photo imports first, so they show as "done". `status`
// filters by exact status, or by the active ones when it is "in_progress".
Result<std::vector<Job>> list_jobs(db::Pool& pool, const std::optional<std::string>& status,
                                   std::optional<std::int64_t> limit);

// The jobs whose entity is the listing (imports into the library are not).
Result<std::vector<Job>> list_jobs_for_listing(db::Pool& pool, std::string_view listing_id,
                                               std::optional<std::int64_t> limit);

// Sets the job's cancel flag when its task registered one, then marks an active
// row "canceled" (an earlier error is kept) and announces the row as it stands,
// changed or not. An unknown id changes and announces nothing.
Result<void> cancel_job(const AppState& state, platform::AppHandle& app, std::string_view job_id);

}  // namespace kerbonix::jobs
