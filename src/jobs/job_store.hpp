#pragma once
// The store of `jobs` rows: long operations (imports, analysis, publishing,
// revising, ending, promotion) write their progress through these functions,
// and each committed write is announced with "job:progress". Every statement
// runs by itself on the pool; nothing here takes a lock or a transaction, so two
// look-ups at the same moment may both miss and both insert.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "jobs/job.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::jobs {

using jobs::Job;

// The SQL layer's message when the row that must be read back is gone.
inline constexpr std::string_view kJobRowMissingMessage = db::kNoRowsMessage;

// What a write sets on an existing job. The error is always written, so an
// update without one clears an earlier error. The flags fill `started_at` /
// `finished_at` once; later writes never move them.
struct JobUpdate {
  std::string status;
  std::string stage;
  std::int64_t progress = 0;
  std::optional<std::string> error;
  bool mark_started = false;
  bool mark_finished = false;
};

// Progress as stored: 0 to 100.
constexpr std::int64_t clamp_job_progress(std::int64_t progress) {
  return progress < 1 ? 0 : (progress > 100 ? 100 : progress);
}

// Inserts a job with a new random id. `started_at` is set when the status is
// "running", `finished_at` when it is "done" or "error".
Result<Job> create_job(db::Pool& pool, platform::AppHandle& app, std::string_view job_type,
                       std::string_view entity_type, std::string_view entity_id, std::string_view status,
                       std::string_view stage, std::int64_t progress, const std::optional<std::string>& error);

// Writes the update and answers the row as stored. Any status may be
// overwritten; a missing row fails with kJobRowMissingMessage.
Result<Job> update_job(db::Pool& pool, platform::AppHandle& app, std::string_view job_id, const JobUpdate& update);

// Writes the update only while the row is still "staged", "queued" or
// "running", in one statement, so a row another writer has just ended (a
// `cancel_job`) keeps its end. Answers the row as stored when it was written,
// none when the row is gone or already ended; nothing is announced then.
Result<std::optional<Job>> update_job_if_active(db::Pool& pool, platform::AppHandle& app, std::string_view job_id,
                                                const JobUpdate& update);

// The id of the newest (by `created_at`) active job of that type on the
// entity, read without writing; none when it has none.
Result<std::optional<std::string>> find_active_job_id(db::Pool& pool, std::string_view entity_type,
                                                      std::string_view entity_id, std::string_view job_type);

// Updates the newest (by `created_at`) active job of that type on the entity
// and answers its id; none when it has no active job of that type, and then
// nothing is written.
Result<std::optional<std::string>> find_latest_job_id(db::Pool& pool, platform::AppHandle& app,
                                                      std::string_view entity_type, std::string_view entity_id,
                                                      std::string_view job_type, const JobUpdate& update);

// Reuses the listing's newest active job of that type, or inserts one (whose
// time stamps then follow the status, not the flags). Answers the job id.
Result<std::string> ensure_active_listing_job(db::Pool& pool, platform::AppHandle& app, std::string_view listing_id,
                                              std::string_view job_type, const JobUpdate& update);

// Closes photo imports left running at full progress whose last write is at
// least 10 seconds old. Emits nothing.
Result<void> complete_job(db::Pool& pool);


}  // namespace kerbonix::jobs
