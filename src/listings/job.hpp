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

namespace kerbonix::listings {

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

// "staged", "queued" and "running": a job that may still run.
constexpr bool is_active_job_status(std::string_view status) {
  return status == kJobStaged || status == kJobQueued || status == kJobRunning;
}

Result<Job> decode_job_row(const db::Row& row);
void serialize_job(const Job& job, std::string& out);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::Job> =
    fields("Job", field("id", &listings::Job::id), field("job_type", &listings::Job::job_type),
           field("entity_type", &listings::Job::entity_type), field("entity_id", &listings::Job::entity_id),
           field("status", &listings::Job::status), field("stage", &listings::Job::stage),
           field("progress", &listings::Job::progress), field("error", &listings::Job::error),
           field("created_at", &listings::Job::created_at), field("started_at", &listings::Job::started_at),
           field("updated_at", &listings::Job::updated_at), field("finished_at", &listings::Job::finished_at));
}  // namespace kerbonix::records
