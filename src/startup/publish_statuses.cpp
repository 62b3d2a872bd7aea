#include "startup/publish_statuses.hpp"

#include <array>
#include <string_view>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/repair_markers.hpp"
#include "db/write_retry.hpp"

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
  // The repair row of a rewrite whose question no index answers: asked until
  // a pass has converted every row, never again. No build since writes the
  // older words, so the rows stay converted.
  std::string_view repair;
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
      "           AND (status = 'queued' OR stage IN ('queued', 'posting', 'post_error'))"},
     schema::kPublishJobWordsRepair},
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
      "           AND (job_status = 'queued' OR job_stage IN ('queued', 'posting', 'post_error'))"},
     {}},
}};

// The rewrite's statements when its question says some row needs them; the
// question and the statements run on `conn`.
DbResult<void> run_rewrite(Connection& conn, const Rewrite& rewrite) {
  auto needed = TRY(conn.query_one(rewrite.needed));
  if (!needed || needed->get_int("needed") == 0) return {};
  for (std::string_view sql : rewrite.statements) {
    if (!sql.empty()) TRY(conn.execute(sql));
  }
  return {};
}

// A rewrite behind its repair row: the conversion and the row in one
// transaction, so the row stands only for a conversion that was committed.
Result<void> run_rewrite_once(Pool& pool, const Rewrite& rewrite) {
  {
    auto conn = TRY(pool.acquire());
    if (TRY(schema::repair_is_done(*conn, rewrite.repair))) return {};
  }
  const std::string timestamp = now_rfc3339();
  auto written = run_write_with_retry([&]() -> DbResult<bool> {
    return begin_immediate_write(pool, [&](Connection& conn) -> DbResult<bool> {
      TRY_VOID(run_rewrite(conn, rewrite));
      TRY_VOID(schema::mark_repair_done(conn, rewrite.repair, timestamp));
      return true;
    });
  });
  if (!written) return fail(written.error());
  return {};
}

}  // namespace

Result<void> canonicalize_publish_statuses(Pool& pool) {
  for (const Rewrite& rewrite : kRewrites) {
    if (!rewrite.repair.empty()) {
      TRY_VOID(run_rewrite_once(pool, rewrite));
      continue;
    }
    auto conn = TRY(pool.acquire());
    if (auto r = run_rewrite(*conn, rewrite); !r) return fail(r.error());
  }
  return {};
}

}  // namespace kerbonix::startup
