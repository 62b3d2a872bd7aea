/*
 * Converts a job between its forms: from a database row, to JSON text and to the progress event's
 * payload.
 */
#include "jobs/job.hpp"

#include <nlohmann/json.hpp>

#include "db/column_reader.hpp"
#include "records/encode.hpp"
#include "services/events.hpp"

namespace kerbonix::jobs {

Result<Job> decode_job_row(const db::Row& row) { return db::read_row<Job>(row); }

// Appends to `out` and keeps what is already there.
void serialize_job(const Job& job, std::string& out) { out += records::encode_text(job); }

// The values are matched by position, so their order must follow the payload's members. The
// creation and start times are not passed on.
services::JobProgressPayload to_job_progress_payload(const Job& job) {
  return services::JobProgressPayload{job.id,       job.job_type, job.entity_type, job.entity_id,  job.status,
                                      job.stage,    job.progress, job.error,       job.updated_at, job.finished_at};
}

}  // namespace kerbonix::jobs
