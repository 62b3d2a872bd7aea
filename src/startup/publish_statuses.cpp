#include "startup/publish_statuses.hpp"

#include <array>
#include <string_view>

#include "db/pool_statements.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {

// A rewrite and the question whether any row still holds an older word; the
// rewrites' row conditions take only rows whose values change, so a database
// that is already converted is read and never written.
struct Rewrite {
  std::string_view needed;
  std::array<std::string_view, 2> statements;  // an empty one is skipped
};

// Order matters: "post" jobs and listings become "publish" before their status
// and stage are converted, so both happen in the same start.
constexpr std::array<Rewrite, 3> kRewrites{{
    {"SELECT EXISTS(SELECT 1 FROM listings WHERE status IN ('queued', 'posting', 'posted')) AS needed",
     {"UPDATE listings\n"
      "         SET status = CASE status\n"
      "           WHEN 'queued' THEN 'publish_staged'\n"
      "           WHEN 'posting' THEN 'publishing'\n"
      "           WHEN 'posted' THEN 'published'\n"
      "           ELSE status\n"
      "         END\n"
      "         WHERE status IN ('queued', 'posting', 'posted')",
      ""}},
    {"SELECT EXISTS(SELECT 1 FROM jobs WHERE job_type = 'post'\n"
     "  OR (job_type = 'publish' AND (status = 'queued' OR stage IN ('queued', 'posting', 'post_error')))) AS needed",
     {"UPDATE jobs\n"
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
      "         WHERE job_type = 'publish'\n"
      "           AND (status = 'queued' OR stage IN ('queued', 'posting', 'post_error'))"}},
    // Three lookups rather than one OR, so each is answered from an index
    // (job_type/job_stage, job_status) instead of a scan of every listing.
    // The job status is NULL on almost every listing, and statistics that say
    // so make the planner scan the table for 'queued': the index is named.
    {"SELECT EXISTS(SELECT 1 FROM listings WHERE job_type = 'post')\n"
     "  OR EXISTS(SELECT 1 FROM listings WHERE job_type = 'publish'\n"
     "            AND job_stage IN ('queued', 'posting', 'post_error'))\n"
     "  OR EXISTS(SELECT 1 FROM listings INDEXED BY idx_listings_job_status\n"
     "            WHERE job_status = 'queued' AND +job_type = 'publish') AS needed",
     {"UPDATE listings\n"
      "         SET job_type = 'publish'\n"
      "         WHERE job_type = 'post'",
      // A listing update re-indexes the listing for search: rows whose job
      // words are current are left out.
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
      "         WHERE job_type = 'publish'\n"
      "           AND (job_status = 'queued' OR job_stage IN ('queued', 'posting', 'post_error'))"}},
}};

}  // namespace

Result<void> canonicalize_publish_statuses(Pool& pool) {
  for (const Rewrite& rewrite : kRewrites) {
    auto needed = pool_query_one(pool, rewrite.needed);
    if (!needed) return fail(needed.error());
    if (!*needed || (*needed)->get_int("needed") == 0) continue;
    for (std::string_view sql : rewrite.statements) {
      if (sql.empty()) continue;
      if (auto r = pool_execute(pool, sql); !r) return fail(r.error());
    }
  }
  return {};
}

}  // namespace kerbonix::startup
