#pragma once
// A long operation: one row of `jobs`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Row;
}
namespace kerbonix::services {
struct JobProgressPayload;
}

namespace kerbonix::jobs {

struct Job {
  std::string id;
  std::string job_type;     // "photo_import", "kerboai", "publish", "revise", "end", "promotion"
  std::string entity_type;  // "listing", or "photos" for an import bound to no listing
  std::string entity_id;    // the listing id, or "unassigned"
  std::string status;
  std::string stage;
  std::int64_t progress = 0;  // percent
  std::optional<std::string> error;
  std::string created_at;
  std::optional<std::string> started_at;  // set once
  std::string updated_at;
  std::optional<std::string> finished_at;  // set once
};

inline constexpr std::string_view kJobStaged = "staged";
inline constexpr std::string_view kJobQueued = "queued";
inline constexpr std::string_view kJobRunning = "running";
inline constexpr std::string_view kJobDone = "done";
inline constexpr std::string_view kJobError = "error";
inline constexpr std::string_view kJobCanceled = "canceled";
// The error a job ends with when the user canceled it.
inline constexpr std::string_view kJobCanceledError = "Canceled by user";

// "staged", "queued" and "running": a job that may still run.
constexpr bool is_active_job_status(std::string_view status) {
  return status == kJobStaged || status == kJobQueued || status == kJobRunning;
}

Result<Job> decode_job_row(const db::Row& row);
void serialize_job(const Job& job, std::string& out);
// The "job:progress" payload of a job as stored.
services::JobProgressPayload to_job_progress_payload(const Job& job);

}  // namespace kerbonix::jobs

namespace kerbonix::records {
template <>
inline constexpr auto kFields<jobs::Job> =
    fields("Job", field("id", &jobs::Job::id), field("job_type", &jobs::Job::job_type),
           field("entity_type", &jobs::Job::entity_type), field("entity_id", &jobs::Job::entity_id),
           field("status", &jobs::Job::status), field("stage", &jobs::Job::stage),
           field("progress", &jobs::Job::progress), field("error", &jobs::Job::error),
           field("created_at", &jobs::Job::created_at), field("started_at", &jobs::Job::started_at),
           field("updated_at", &jobs::Job::updated_at), field("finished_at", &jobs::Job::finished_at));
}  // namespace kerbonix::records
