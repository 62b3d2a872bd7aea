#include "startup/publish_statuses.hpp"

#include <array>
#include <string_view>

#include "db/pool_statements.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {

// Order matters: "post" jobs and listings become "publish" before their status
// and stage are converted, so both happen in the same start.
constexpr std::array<std::string_view, 5> kStatements{
    "UPDATE listings\n"
    "         SET status = CASE status\n"
    "           WHEN 'queued' THEN 'publish_staged'\n"
    "           WHEN 'posting' THEN 'publishing'\n"
    "           WHEN 'posted' THEN 'published'\n"
    "           ELSE status\n"
    "         END\n"
    "         WHERE status IN ('queued', 'posting', 'posted')",
    "UPDATE jobs\n"
    "         SET job_type = 'publish'\n"
    "         WHERE job_type = 'post'",
    "UPDATE jobs\n"
    "         SET status = CASE\n"
    "             WHEN job_type = 'publish' AND status = 'queued' THEN 'staged'\n"
    "             ELSE status\n"
    "           END,\n"
    "           stage = CASE stage\n"
    "             WHEN 'queued' THEN 'staged'\n"
    "             WHEN 'posting' THEN 'publishing'\n"
    "             WHEN 'post_error' THEN 'publish_error'\n"
    "             ELSE stage\n"
    "           END\n"
    "         WHERE job_type = 'publish'",
    "UPDATE listings\n"
    "         SET job_type = 'publish'\n"
    "         WHERE job_type = 'post'",
    "UPDATE listings\n"
    "         SET job_status = CASE\n"
    "             WHEN job_type = 'publish' AND job_status = 'queued' THEN 'staged'\n"
    "             ELSE job_status\n"
    "           END,\n"
    "           job_stage = CASE job_stage\n"
    "             WHEN 'queued' THEN 'staged'\n"
    "             WHEN 'posting' THEN 'publishing'\n"
    "             WHEN 'post_error' THEN 'publish_error'\n"
    "             ELSE job_stage\n"
    "           END\n"
    "         WHERE job_type = 'publish'",
};

}  // namespace

Result<void> canonicalize_publish_statuses(Pool& pool) {
  for (std::string_view sql : kStatements) TRY(pool_execute(pool, sql));
  return {};
}

}  // namespace kerbonix::startup
