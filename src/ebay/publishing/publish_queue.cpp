#include "ebay/publishing/publish_queue.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/template_services.hpp"
#include "db/write_retry.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/listing.hpp"
#include "platform/app_handle.hpp"
#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"
#include "services/environment.hpp"
#include "services/events.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::publishing {

namespace publish_queue_detail {

bool in_flight(std::string_view status) { return status == "publishing" || status == "posting"; }
bool waiting(std::string_view status) { return status == "publish_staged" || status == "queued"; }

// Why a listing that stayed where it was could not be staged: gone, in flight
// or live, read after the conditional update changed nothing.
Result<void> staging_refusal(db::Pool& pool, const ListingId& id) {
  auto row = TRY(db::pool_query_one(pool, "SELECT status, ebay_item_id FROM listings WHERE id = ?1", id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  const std::string status = row->get_text("status");
  if (in_flight(status)) return fail(ErrorKind::conflict, std::string(kPublishAlreadyInProgress));
  return fail(ErrorKind::conflict, std::string(kListingAlreadyLive));
}

enum class CancelOutcome { canceled, listing_missing, in_progress, not_staged, no_staged_job };

struct CancelWrite {
  CancelOutcome outcome = CancelOutcome::canceled;
  std::string job_id;
};

// The read and both writes of a cancel, in the caller's transaction: what the
// worker's claim sees is either all of it or none.
db::DbResult<CancelWrite> cancel_in_transaction(db::Connection& conn, const ListingId& id, const std::string& now) {
  auto listing = TRY(conn.query_one("SELECT status FROM listings WHERE id = ?1", id));
  if (!listing) return CancelWrite{CancelOutcome::listing_missing, {}};
  const std::string status = listing->get_text("status");
  if (in_flight(status)) return CancelWrite{CancelOutcome::in_progress, {}};
  if (!waiting(status)) return CancelWrite{CancelOutcome::not_staged, {}};

  auto job = TRY(conn.query_one(
      "SELECT id, status FROM jobs WHERE entity_type = 'listing' AND entity_id = ?1 AND job_type IN ('publish', 'post')"
      " ORDER BY created_at DESC, rowid DESC LIMIT 1",
      id));
  if (!job) return CancelWrite{CancelOutcome::no_staged_job, {}};
  const std::string job_status = job->get_text("status");
  if (job_status == jobs::kJobRunning) return CancelWrite{CancelOutcome::in_progress, {}};
  if (job_status != jobs::kJobStaged && job_status != jobs::kJobQueued) {
    return CancelWrite{CancelOutcome::no_staged_job, {}};
  }
  const std::string job_id = job->get_text("id");
  TRY(conn.execute("UPDATE jobs SET status = ?1, stage = ?1, progress = 100, error = ?2, updated_at = ?3,"
                   " finished_at = COALESCE(finished_at, ?3) WHERE id = ?4",
                   jobs::kJobCanceled, jobs::kJobCanceledError, now, job_id));
  TRY(conn.execute("UPDATE listings SET status = ?1, updated_at = ?2 WHERE id = ?3", listings::kStatusDraft, now, id));
  return CancelWrite{CancelOutcome::canceled, job_id};
}

// Whether the process that made a claim may still be sending its publish, for
// a resume beside processes that may run (what a start alone found in flight
// is an ended process's: AppState::publish_claims_left_at_start). A claim
// names the mark its process holds (platform/process_mark), whose lock every
// process on the machine sees, whatever PID namespace it runs in, and which ends with that
// process: held is running, and a mark that can't be tested counts as held. A
// free mark of another boot has ended. A free mark made in another PID
// namespace may be a copy of a running process's there, whose tag names
// nothing here: its claim is left to its claimer, as one it holds would be.
// Any other free mark may be a copy of a running process's (a restore, a sync
// tool), and a mark that is gone may have been taken from one (a cleaning
// tool), so the claim is judged by its tag, as a claim of an earlier build,
// which names its process's tag alone: this process's own runs, unless the
// claim names a mark other than this process's (one an earlier start of it in
// this process let go); else the tag is looked up here, where a zombie has
// ended.
bool claimant_may_run(const std::filesystem::path& marks, const std::optional<std::string>& tag,
                      const std::optional<std::string>& mark, const std::string& own_mark) {
  const bool names_mark = mark && platform::is_process_mark_name(*mark);
  if (names_mark) {
    auto state = platform::process_mark_held(marks, *mark);
    if (!state) {
      log_warn("The publish claimed by process mark {} is left to it: its mark can't be tested: {}", *mark,
               state.error().message);
      return true;
    }
    switch (*state) {
      case platform::MarkState::held:
      case platform::MarkState::free_from_another_namespace:
        return true;
      case platform::MarkState::free_from_another_boot:
        return false;
      case platform::MarkState::free:
      case platform::MarkState::gone:
        break;
    }
  }
  if (!tag) return false;
  if (*tag == platform::current_process_tag()) return !names_mark || *mark == own_mark;
  return platform::tagged_process_runs(*tag).value_or(false);
}

}  // namespace publish_queue_detail

Result<void> publish_listing_now(platform::AppHandle& app, AppState& state, const ListingId& id) {
  db::Pool& pool = *state.db;
  auto marketplace = TRY(db::pool_query_one(pool,
                                            "SELECT t.marketplace FROM listings l JOIN templates t ON t.id = l.template_id"
                                            " WHERE l.id = ?1 LIMIT 1",
                                            id));
  if (!marketplace) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  if (db::schema::normalize_marketplace_key(marketplace->opt_text(0).value_or("")) != "ebay") {
    return fail(ErrorKind::invalid_input, std::string(listings::kOnlyEbayCanBePublished));
  }

  // One statement decides and stages, so a claim or a publish landing in
  // between can't be overwritten: a listing the worker holds, or one live on
  // eBay, stays as it is.
  const std::int64_t staged = TRY(db::pool_execute(
      pool,
      "UPDATE listings SET status = 'publish_staged', updated_at = ?1"
      " WHERE id = ?2 AND status NOT IN ('publishing', 'posting')"
      " AND NOT (status = 'published' AND trim(COALESCE(ebay_item_id, ''), ' ' || char(9, 10, 13)) <> '')",
      now_rfc3339(), id));
  if (staged == 0) return publish_queue_detail::staging_refusal(pool, id);

  TRY(jobs::ensure_active_listing_job(pool, app, id.str(), kPublishJobType,
                                      jobs::JobUpdate{.status = std::string(jobs::kJobStaged),
                                                      .stage = std::string(jobs::kJobStaged),
                                                      .progress = 0}));
  TRY_VOID(services::emit_listings_changed(app));
  ensure_publish_worker_running(app, state);
  return {};
}

Result<void> cancel_publish_listing(platform::AppHandle& app, AppState& state, const ListingId& id) {
  using publish_queue_detail::CancelOutcome;
  db::Pool& pool = *state.db;
  const publish_queue_detail::CancelWrite written = TRY(db::run_write_with_retry([&] {
    const std::string now = now_rfc3339();
    return db::begin_immediate_write(
        pool, [&](db::Connection& conn) { return publish_queue_detail::cancel_in_transaction(conn, id, now); });
  }));
  switch (written.outcome) {
    case CancelOutcome::listing_missing:
      return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
    case CancelOutcome::in_progress:
      return fail(ErrorKind::conflict, std::string(kPublishCannotBeCanceled));
    case CancelOutcome::not_staged:
      return fail(ErrorKind::conflict, std::string(kListingNotStaged));
    case CancelOutcome::no_staged_job:
      return fail(ErrorKind::conflict, std::string(kNoStagedPublish));
    case CancelOutcome::canceled:
      break;
  }
  auto job = TRY(db::pool_query_one(pool, "SELECT * FROM jobs WHERE id = ?1", written.job_id));
  if (job) TRY_VOID(services::emit_job_progress(app, jobs::to_job_progress_payload(TRY(jobs::decode_job_row(*job)))));
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<void> resume_publish_worker(platform::AppHandle& app, AppState& state) {
  using namespace publish_queue_detail;
  db::Pool& pool = *state.db;
  // The index is named: with the statistics of a real library the planner
  // would scan every listing, and LIMIT does not stop a scan that finds none.
  auto left = TRY(db::pool_query_one(pool, "SELECT id FROM listings INDEXED BY idx_listings_status"
                                           " WHERE status IN ('publish_staged', 'publishing', 'queued', 'posting')"
                                           " LIMIT 1"));
  if (!left) return {};
  const std::string now = now_rfc3339();
  const std::filesystem::path marks = TRY(services::resolve_app_data_dir(app));
  const std::string own_mark = state.process_mark ? state.process_mark->name() : std::string();
  // In flight: only what no running process holds goes back into the queue.
  // The claim is read again by the update, so one made since stays.
  const std::vector<PublishClaim>& left_at_start = *state.publish_claims_left_at_start;
  const std::vector<PublishClaim> in_flight = TRY(publish_claims_in_flight(pool));
  for (const PublishClaim& claim : in_flight) {
    const std::optional<std::string>& tag = claim.process_tag;
    const std::optional<std::string>& mark = claim.process_mark;
    const bool claimant_ended = std::ranges::find(left_at_start, claim) != left_at_start.end();
    if (!claimant_ended && claimant_may_run(marks, tag, mark, own_mark)) continue;
    const std::string& id = claim.listing_id;
    const std::int64_t staged =
        TRY(db::pool_execute(pool,
                             "UPDATE listings SET status = 'publish_staged', updated_at = ?1"
                             " WHERE id = ?2 AND status IN ('publishing', 'posting')"
                             " AND (SELECT process_tag FROM publish_claims WHERE listing_id = ?2) IS ?3"
                             " AND (SELECT process_mark FROM publish_claims WHERE listing_id = ?2) IS ?4",
                             now, id, tag, mark));
    if (staged == 0) continue;
    TRY(db::pool_execute(pool,
                         "UPDATE jobs SET job_type = 'publish', status = 'staged', stage = 'staged', updated_at = ?1"
                         " WHERE entity_type = 'listing' AND entity_id = ?2 AND job_type IN ('publish', 'post')"
                         " AND status = 'running'",
                         now, id));
  }
  TRY(db::pool_execute(pool,
                       "UPDATE listings INDEXED BY idx_listings_status SET status = 'publish_staged', updated_at = ?1"
                       " WHERE status = 'queued'",
                       now));
  // A running job of a listing that waits in the queue has no worker behind it.
  // Found through the status index: nearly every job of a used library is done.
  TRY(db::pool_execute(pool,
                       "UPDATE jobs INDEXED BY idx_jobs_status_updated SET job_type = 'publish', status = 'staged', stage = 'staged', updated_at = ?1"
                       " WHERE job_type IN ('publish', 'post') AND status = 'running' AND entity_type = 'listing'"
                       " AND EXISTS(SELECT 1 FROM listings l WHERE l.id = jobs.entity_id"
                       " AND l.status = 'publish_staged')",
                       now));
  ensure_publish_worker_running(app, state);
  return {};
}

Result<std::vector<PublishClaim>> publish_claims_in_flight(db::Pool& pool) {
  auto rows = TRY(db::pool_query(pool,
                                 "SELECT l.id, c.process_tag, c.process_mark FROM listings l"
                                 " INDEXED BY idx_listings_status"
                                 " LEFT JOIN publish_claims c ON c.listing_id = l.id"
                                 " WHERE l.status IN ('publishing', 'posting')"));
  std::vector<PublishClaim> claims;
  claims.reserve(rows.size());
  for (const db::Row& row : rows) {
    claims.push_back(PublishClaim{.listing_id = row.get_text("id"),
                                  .process_tag = row.opt_text("process_tag"),
                                  .process_mark = row.opt_text("process_mark")});
  }
  return claims;
}

}  // namespace kerbonix::ebay::publishing
