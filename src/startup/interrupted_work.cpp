#include "startup/interrupted_work.hpp"

#include <array>
#include <string>
#include <string_view>

#include "analysis/analyze_images.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "ebay/lifecycle/end_listing.hpp"
#include "ebay/lifecycle/revise_listing.hpp"
#include "ebay/promotion/promotion_job.hpp"
#include "ebay/publishing/publish_queue.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "imports/import_job.hpp"
#include "platform/app_handle.hpp"
#include "services/app_state.hpp"

namespace kerbonix::startup {

namespace interrupted_work_detail {

struct KindSentence {
  std::string_view job_type;
  std::string_view error;
};

// What a seller reads on a job the crash ended, by its kind.
constexpr std::array<KindSentence, 4> kInterruptedJobErrors{{
    {imports::kPhotoImportJobType,
     "Kerbonix stopped while this import ran. Its photos up to then are kept; import the rest again."},
    {analysis::kKerboAiJobType,
     "Kerbonix stopped while this analysis ran. Analyze the listing's photos again to get its results."},
    {ebay::lifecycle::kReviseJobType,
     "Kerbonix stopped while this revision was sent to eBay. Your edits are saved; check the item on eBay and "
     "revise it again."},
    {ebay::lifecycle::kEndJobType,
     "Kerbonix stopped while this listing was being ended on eBay. Check the item on eBay and end it again if it "
     "is still live."},
}};
constexpr std::string_view kOtherInterruptedJobError = "Kerbonix stopped while this job ran. Start it again.";
constexpr std::string_view kInterruptedPublishError =
    "Kerbonix stopped while this listing was being published. Check the listing on eBay before you publish it "
    "again.";

// The listing statuses that the publishing worker's resume takes up.
constexpr std::string_view kWaitingPublishStatuses = "('publish_staged', 'publishing', 'queued', 'posting')";

}  // namespace interrupted_work_detail

// Almost every job is finished, and statistics that say so make the planner
// scan the whole table for the few still active: the status index is named.
#define KX_ACTIVE_JOBS "jobs INDEXED BY idx_jobs_status_updated"
#define KX_ACTIVE " WHERE status IN ('staged','queued','running') "

Result<ClosedJobs> close_interrupted_jobs(db::Pool& pool) {
  using namespace interrupted_work_detail;
  const std::string now = now_rfc3339();
  ClosedJobs closed;
  // An import's row says 100 only once every file of it was counted, each
  // with its photo row committed (the percentage is rounded down, and an
  // import of nothing ends without counting): all its photos are in. Done,
  // not "import the rest again", which would add every photo a second time.
  closed.imports += TRY(db::pool_execute(
      pool,
      "UPDATE " KX_ACTIVE_JOBS " SET status = 'done', stage = 'done', error = NULL, updated_at = ?1, "
      "finished_at = COALESCE(finished_at, ?1)" KX_ACTIVE "AND job_type = ?2 AND progress = 100",
      now, imports::kPhotoImportJobType));
  // The row keeps the stage and progress it had reached: they say where it stopped.
  constexpr std::string_view kClose =
      "UPDATE " KX_ACTIVE_JOBS " SET status = 'error', error = ?1, updated_at = ?2, "
      "finished_at = COALESCE(finished_at, ?2)" KX_ACTIVE "AND job_type = ?3";
  for (const KindSentence& kind : kInterruptedJobErrors) {
    const std::int64_t changed = TRY(db::pool_execute(pool, kClose, kind.error, now, kind.job_type));
    if (kind.job_type == imports::kPhotoImportJobType) closed.imports += changed;
  }
  TRY(db::pool_execute(pool,
                       "UPDATE " KX_ACTIVE_JOBS " SET status = 'error', error = ?1, updated_at = ?2, "
                       "finished_at = COALESCE(finished_at, ?2)" KX_ACTIVE
                       "AND job_type NOT IN (?3, ?4, ?5, ?6, ?7, ?8)",
                       kOtherInterruptedJobError, now, kInterruptedJobErrors[0].job_type,
                       kInterruptedJobErrors[1].job_type, kInterruptedJobErrors[2].job_type,
                       kInterruptedJobErrors[3].job_type, ebay::publishing::kPublishJobType,
                       ebay::promotion::kPromotionJobType));
  // A publish job whose listing no longer waits is one the resume would
  // stage for nothing: the kill came after the listing's outcome was stored.
  // Published, it is done; else the seller is told to look before trying again.
  TRY(db::pool_execute(pool,
                       "UPDATE " KX_ACTIVE_JOBS " SET status = 'done', stage = 'done', progress = 100, error = NULL, "
                       "updated_at = ?1, finished_at = COALESCE(finished_at, ?1)" KX_ACTIVE
                       "AND job_type = ?2 AND EXISTS(SELECT 1 FROM listings l WHERE l.id = jobs.entity_id "
                       "AND l.status = 'published')",
                       now, ebay::publishing::kPublishJobType));
  TRY(db::pool_execute(pool,
                       "UPDATE " KX_ACTIVE_JOBS " SET status = 'error', error = ?1, updated_at = ?2, "
                       "finished_at = COALESCE(finished_at, ?2)" KX_ACTIVE
                       "AND job_type = ?3 AND NOT EXISTS(SELECT 1 FROM listings l WHERE l.id = jobs.entity_id "
                       "AND l.status IN " + std::string(kWaitingPublishStatuses) + ")",
                       kInterruptedPublishError, now, ebay::publishing::kPublishJobType));
  return closed;
}

Result<InterruptedWork> count_interrupted_work(db::Pool& pool) {
  using namespace interrupted_work_detail;
  const auto row = TRY(db::pool_query_one(
      pool,
      "SELECT (SELECT count(*) FROM listings WHERE status IN " + std::string(kWaitingPublishStatuses) +
          ") AS publishes, (SELECT count(*) FROM " KX_ACTIVE_JOBS KX_ACTIVE "AND job_type = ?1) AS promotions",
      ebay::promotion::kPromotionJobType));
  InterruptedWork work;
  if (row) {
    work.publishes = row->get_int("publishes");
    work.promotions = row->get_int("promotions");
  }
  return work;
}

#undef KX_ACTIVE
#undef KX_ACTIVE_JOBS

void take_up_interrupted_work(platform::AppHandle& app, AppState& state) {
  if (!state.started_alone) return;
  if (auto resumed = ebay::publishing::resume_publish_worker(app, state); !resumed) {
    log_warn("The publishing an earlier run left was not resumed: {}", resumed.error().message);
  }
  ebay::promotion::resume_promotion_jobs(app, state);
}

void report_interrupted_work(AppState& state) {
  if (!state.started_alone) return;
  auto work = count_interrupted_work(*state.db);
  if (!work) {
    log_warn("What an earlier run left unfinished could not be counted: {}", work.error().message);
    return;
  }
  if (work->publishes == 0 && work->promotions == 0) return;
  log_warn("Kerbonix stopped earlier with {} publish{} and {} promotion{} unfinished. They wait: run "
           "resume_publish_worker to publish, and retry_promotion_now with each listing's id to promote.",
           work->publishes, work->publishes == 1 ? "" : "es", work->promotions, work->promotions == 1 ? "" : "s");
}

}  // namespace kerbonix::startup
