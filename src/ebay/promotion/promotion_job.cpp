/*
 * Drives the promotion engine from a job row and records in the row's stage text how far it got. A
 * run makes the first attempt itself; on a not-ready failure it hands the job to the retry task,
 * which makes attempts 2 and up under the same row. A restart parses that stage back into an
 * attempt and a wait, so the texts written here and their parser must change together. A cancel is
 * a flag checked between steps, not an interruption, and where a guard holds the job its closing
 * row is written before the guard is finished.
 */
#include "ebay/promotion/promotion_job.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/promotion/marketing_client.hpp"
#include "ebay/promotion/promotion_engine.hpp"
#include "jobs/cancel_registry.hpp"
#include "jobs/job_store.hpp"
#include "listings/listing_reads.hpp"
#include "listings/store_updates.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/events.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::promotion {

namespace promotion_job_detail {

// These cover the steps up to the first attempt; the retry task works out its own percentages from
// its cycle number.
constexpr std::int64_t kPromotingProgress = 20;
constexpr std::int64_t kDelayProgress = 25;
constexpr std::int64_t kFirstAttemptProgress = 35;

// Job writes and the closing announcements never change the flow: their
// failures are logged and passed over.
void write_job(const AppState& state, platform::AppHandle& app, std::string_view job_id, jobs::JobUpdate update) {
  if (auto written = jobs::update_job(*state.db, app, job_id, update); !written) {
    log_warn("Promotion job {} could not be updated: {}", job_id, written.error().message);
  }
}

void announce_listings_changed(platform::AppHandle& app) {
  if (auto emitted = services::emit_listings_changed(app); !emitted) {
    log_warn("The listings change after a promotion was not announced: {}", emitted.error().message);
  }
}

jobs::JobUpdate canceled_update() {
  return {.status = std::string(jobs::kJobCanceled),
          .stage = std::string(jobs::kJobCanceled),
          .progress = 100,
          .error = std::string(jobs::kJobCanceledError),
          .mark_finished = true};
}

jobs::JobUpdate done_update() {
  return {.status = std::string(jobs::kJobDone), .stage = "done", .progress = 100, .mark_finished = true};
}

jobs::JobUpdate running_update(std::string stage, std::int64_t progress, std::optional<std::string> error = {}) {
  return {.status = std::string(jobs::kJobRunning), .stage = std::move(stage), .progress = progress,
          .error = std::move(error)};
}

// The job "error" at "promotion_error" and the PROMOTION warning on the listing.
void record_promotion_failure(const AppState& state, platform::AppHandle& app, std::string_view job_id,
                              std::string_view listing_id, const std::string& message) {
  // The row gets the bare message and the listing's warning the prefixed one. A failed write of
  // the row does not keep the warning from being stored.
  write_job(state, app, job_id,
            {.status = std::string(jobs::kJobError), .stage = "promotion_error", .progress = 100, .error = message,
             .mark_finished = true});
  if (auto warned = listings::append_listing_ebay_warnings(*state.db, listing_id,
                                                           std::string(kPromotionFailedPrefix) + message);
      !warned) {
    log_warn("The promotion warning of listing {} was not stored: {}", listing_id, warned.error().message);
  }
}

// An empty view stands for no message, which the caller turns into no error text. That is the case
// for the first wait after a restart.
std::string_view wait_message_for(const std::optional<std::string>& last_error) {
  if (!last_error) return {};
  return is_listing_not_ready_error(*last_error) ? kNotReadyWaitMessage : kRetryWaitMessage;
}

// The retry task's ends; each one unregisters the job's flag (guard.finish).
struct RetryTask {
  platform::AppHandle& app;
  const AppState& state;
  jobs::JobGuard& guard;

  // With `announce` false the row write is the sole notice from here: the retry task passes true
  // for a cancel found at the top of a cycle, and false after a wait or an attempt.
  void cancel(bool announce) {
    write_job(state, app, guard.job_id(), canceled_update());
    (void)guard.finish(Result<void>{});
    if (announce) announce_listings_changed(app);
  }
  void done() {
    write_job(state, app, guard.job_id(), done_update());
    (void)guard.finish(Result<void>{});
    announce_listings_changed(app);
  }
  // The guard is finished with a success even here, because the failure is already on the row and
  // the listing.
  void failed(std::string_view listing_id, const std::string& message) {
    record_promotion_failure(state, app, guard.job_id(), listing_id, message);
    (void)guard.finish(Result<void>{});
    announce_listings_changed(app);
  }
};

}  // namespace promotion_job_detail

PromotionRetryPlan default_promotion_retry_plan() {
  return PromotionRetryPlan{std::vector<std::chrono::seconds>(10, std::chrono::seconds(30))};
}

Result<void> run_promotion_job(platform::AppHandle& app, const AppState& state, const listings::Listing& listing,
                               std::string_view item_id, const api::EbayProxyContext& context,
                               const services::HttpClient& client, std::chrono::seconds delay) {
  using namespace promotion_job_detail;
  // Tested before any job is set up, so a listing without promotion work gets no job row.
  if (!has_promotion_work(listing)) return {};
  // Taking over an active job overwrites its stage with "promoting". A resume must therefore read
  // the old stage and work out the remaining delay before it starts the run.
  jobs::JobUpdate taken = running_update("promoting", kPromotingProgress);
  taken.mark_started = true;
  const std::string job_id =
      TRY(jobs::ensure_active_listing_job(*state.db, app, listing.id, kPromotionJobType, taken));
  jobs::JobGuard guard(state, app, job_id);

  // Shared by the three cancel checks below. It answers success, so a caller cannot tell a
  // canceled run from a finished one by the result.
  const auto end_canceled = [&]() -> Result<void> {
    write_job(state, app, job_id, canceled_update());
    (void)guard.finish(Result<void>{});
    announce_listings_changed(app);
    return {};
  };
  if (guard.canceled()) return end_canceled();
  if (delay.count() > 0) {
    // The seconds go into the stage, as in "promotion_delay:45", and the time of this write counts
    // as the start of the wait when a later start works out what is left.
    write_job(state, app, job_id, running_update("promotion_delay:" + std::to_string(delay.count()), kDelayProgress));
    // Not cut short by a cancel: the flag is looked at when the wait is over.
    // A stop ends it: nothing has gone to eBay yet, and the next start takes
    // the job up where it stands.
    const bool waited = sleep_for(delay, app.runtime().stop_token());
    // The cancel is tested before the stop, so a job canceled while the runtime was stopping is
    // closed and not taken up again.
    if (guard.canceled()) return end_canceled();
    if (!waited) {
      guard.leave_to_next_start();
      return {};
    }
  }
  // Attempt 1 is not a retry to the stage parser, so a process that ends during it leads to a full
  // new run without a delay.
  write_job(state, app, job_id, running_update("promotion_attempt:1", kFirstAttemptProgress));

  auto outcome = apply_listing_promotion(state, context, listing, client, item_id);
  // A cancel that arrived during the attempt wins over its outcome, even a success. What the
  // engine has already done at eBay and stored on the listing stays.
  if (guard.canceled()) return end_canceled();
  if (outcome) {
    write_job(state, app, job_id, done_update());
    (void)guard.finish(Result<void>{});
    announce_listings_changed(app);
    return {};
  }
  const std::string message = outcome.error().message;
  // The one failure that keeps the job active: the guard gives the job away, so nothing after the
  // hand-over may write to the row or finish the guard. The caller still receives the failure.
  if (is_listing_not_ready_error(message)) {
    // The row keeps its attempt values until the retry task writes its own.
    spawn_promotion_retry_task(app, state, ListingId::trusted(listing.id), std::string(item_id), guard.hand_over(),
                               message);
    return outcome;
  }
  record_promotion_failure(state, app, job_id, listing.id, message);
  (void)guard.finish(Result<void>{});
  announce_listings_changed(app);
  return outcome;
}

void spawn_promotion_job(platform::AppHandle& app, const AppState& state, listings::Listing listing,
                         std::string item_id, api::EbayProxyContext context, std::chrono::seconds delay) {
  // Built in a statement of its own because the capture below moves `listing`. Within one call the
  // order of evaluating the arguments is not fixed, so the id could be read after the move.
  std::string what = "the promotion of listing " + listing.id;
  // The task outlives this call, so it owns its state, listing, item id and context. `app` is held
  // by reference and must outlive the task.
  app.runtime().spawn_follow_up(std::move(what), [&app, state, listing = std::move(listing),
                                                  item_id = std::move(item_id), context = std::move(context), delay] {
    // The outcome is on the job row and the listing.
    (void)run_promotion_job(app, state, listing, item_id, context, *services::shared_http_client(), delay);
    // Also covers the returns that announce nothing themselves, such as a hand-over to the retry
    // task or a job that could not be set up.
    promotion_job_detail::announce_listings_changed(app);
  });
}

void run_promotion_retry_task(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                              std::string item_id, jobs::JobHandOver job, std::optional<std::string> last_error,
                              const PromotionRetryPlan& plan) {
  using namespace promotion_job_detail;
  // Takes over the row and cancel flag of the run that handed them on, so a cancel aimed at the
  // same job id still reaches this task.
  jobs::JobGuard guard(state, app, std::move(job));
  RetryTask task{app, state, guard};
  const auto cycles = static_cast<std::int64_t>(plan.waits.size());
  // A first cycle at or past the end of the plan skips the loop, and the job ends in the failure
  // below it.
  for (auto i = static_cast<std::int64_t>(plan.first_cycle); i < cycles; ++i) {
    // The first attempt was made before the retries, so cycle 0 is attempt 2 and, with ten waits,
    // cycle 9 is attempt 11. The resume code reverses this sum and must keep the same offset.
    const std::int64_t attempt = i + 2;
    const std::chrono::seconds wait = plan.waits[static_cast<std::size_t>(i)];
    if (guard.canceled()) return task.cancel(true);
    const std::string_view wait_message = wait_message_for(last_error);
    // Stores both numbers a restart needs, as in "promotion_wait:30:2". With ten cycles the
    // progress climbs by 4 from 30 to 66, in whole-number division.
    write_job(state, app, guard.job_id(),
              running_update("promotion_wait:" + std::to_string(wait.count()) + ":" + std::to_string(attempt),
                             30 + i * 40 / cycles,
                             wait_message.empty() ? std::nullopt : std::optional<std::string>(wait_message)));
    // As the delay before the first attempt: a stop ends the wait, and the
    // next start carries the job on at this attempt.
    const bool waited = sleep_for(wait, app.runtime().stop_token());
    // As in the first run, a cancel is tested before a stop, so a canceled job is not left active
    // for the next start.
    if (guard.canceled()) return task.cancel(false);
    if (!waited) return guard.leave_to_next_start();

    // Changes saved during the wait count for this attempt.
    auto listing = listings::read_listing(*state.db, listing_id.str());
    // Failing to read the listing or to connect to eBay ends the job at once, whatever cycles are
    // left; a not-ready answer from the engine is what earns another wait.
    if (!listing) return task.failed(listing_id.str(), listing.error().message);
    if (!*listing) return task.failed(listing_id.str(), std::string(listings::kNoRowsMessage));
    // Switching both promotions off is not enough to end here: stored eBay ids still count as
    // work, so the engine gets to bring eBay in line.
    if (!has_promotion_work(**listing)) return task.done();
    // Asked for again in each cycle, after the wait, so an attempt does not run on a context
    // obtained before it.
    auto context = api::ensure_ebay_connected(*state.db);
    if (!context) return task.failed(listing_id.str(), context.error().message);

    // With ten cycles this climbs by 5, from 40 on attempt 2 to 85 on attempt 11.
    write_job(state, app, guard.job_id(),
              running_update("promotion_attempt:" + std::to_string(attempt), 40 + i * 50 / cycles));
    // The item id is the one the job began with, not the re-read listing's. If the listing holds
    // another item by now, the engine succeeds without a request and the job ends done.
    auto outcome = apply_listing_promotion(state, *context, **listing, *services::shared_http_client(), item_id);
    if (guard.canceled()) return task.cancel(false);
    if (outcome) return task.done();
    // The last cycle is caught here so that the job ends with eBay's actual message and not with
    // the fallback after the loop.
    if (!is_listing_not_ready_error(outcome.error().message) || i + 1 >= cycles) {
      return task.failed(listing_id.str(), outcome.error().message);
    }
    // Reached for not-ready failures alone, so the next wait shows the not-ready message.
    last_error = outcome.error().message;
  }
  // An empty plan has nothing to try: the job ends with what led here.
  task.failed(listing_id.str(), last_error.value_or(std::string(jobs::kJobAbandonedError)));
}

// The lambda is mutable because its captured item id, job and last error are moved on into the
// run. The listing id is copied, so the task's name can be built in the same call.
void spawn_promotion_retry_task(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                                std::string item_id, jobs::JobHandOver job, std::optional<std::string> last_error,
                                PromotionRetryPlan plan) {
  app.runtime().spawn_follow_up(
      "the promotion retries of listing " + listing_id.str(),
      [&app, state, listing_id, item_id = std::move(item_id), job = std::move(job),
       last_error = std::move(last_error), plan = std::move(plan)]() mutable {
        run_promotion_retry_task(app, state, listing_id, std::move(item_id), std::move(job), std::move(last_error),
                                 plan);
      });
}

namespace promotion_job_detail {

// Where a job stood by its stage: the retry attempt it had reached (none
// before the retries) and the wait it was in, in seconds (0 when attempting).
struct StoppedAt {
  std::optional<std::int64_t> retry_attempt;
  std::int64_t wait_seconds = 0;
};

// The whole text must be a number from 0 up: "30" gives 30, while "", "30s", "-1" and a value too
// large for 64 bits give none.
std::optional<std::int64_t> stage_number(std::string_view text) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// "promotion_wait:30:4" gives attempt 4 with 30 seconds, "promotion_delay:45" gives no attempt
// with 45 seconds, and "promoting" gives neither. The numbers passed to substr are the prefix
// lengths and change with the prefixes.
StoppedAt stopped_at(std::string_view stage) {
  StoppedAt at;
  if (stage.starts_with("promotion_delay:")) {
    at.wait_seconds = stage_number(stage.substr(16)).value_or(0);
  } else if (stage.starts_with("promotion_wait:")) {
    const std::string_view rest = stage.substr(15);
    const std::size_t colon = rest.find(':');
    const auto seconds = stage_number(rest.substr(0, colon));
    const auto attempt = colon == std::string_view::npos ? std::nullopt : stage_number(rest.substr(colon + 1));
    // Without a readable attempt of 2 or more the wait is dropped too, and the job counts as not
    // yet in the retries. Unreadable seconds beside a good attempt mean no wait.
    if (attempt && *attempt >= 2) at = {attempt, seconds.value_or(0)};
  } else if (stage.starts_with("promotion_attempt:")) {
    if (const auto attempt = stage_number(stage.substr(18)); attempt && *attempt >= 2) at.retry_attempt = attempt;
  }
  return at;
}

// What is left of a wait of `seconds` that began at the job's last write.
std::chrono::seconds wait_left(const jobs::Job& job, std::int64_t seconds) {
  // A time that cannot be read counts as nothing waited, so the full wait is served again.
  const auto began = parse_timestamp_rfc3339(job.updated_at);
  if (!began) return std::chrono::seconds(seconds);
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(time_between(*began, utc_time_of(now_utc())));
  // A 30-second wait begun 12 seconds ago leaves 18, and one begun 50 seconds ago leaves 0. A
  // clock set back would give more than 30, which the upper bound stops. The bounds stay in order
  // because the stage parser refuses negative numbers.
  return std::chrono::seconds(std::clamp<std::int64_t>(seconds - waited.count(), 0, seconds));
}

void resume_promotion_job(platform::AppHandle& app, const AppState& state, const jobs::Job& job) {
  // Closes the row directly: no guard or cancel flag has been set up for the job at this point.
  const auto fail_job = [&](const std::string& message) {
    record_promotion_failure(state, app, job.id, job.entity_id, message);
  };
  const auto listing = listings::read_listing(*state.db, job.entity_id);
  if (!listing) return fail_job(listing.error().message);
  if (!*listing) return fail_job(std::string(services::kListingNotFound));
  // Tested before the item id, so a listing with nothing to promote ends done even when it has no
  // item id.
  if (!has_promotion_work(**listing)) return write_job(state, app, job.id, done_update());
  const std::string item_id(
      trim_unicode_whitespace((*listing)->ebay_item_id ? *(*listing)->ebay_item_id : std::string_view()));
  if (item_id.empty()) return fail_job(std::string(kMissingItemIdMessage));
  auto context = api::ensure_ebay_connected(*state.db);
  if (!context) return fail_job(context.error().message);

  // Must come before the spawn below, whose run overwrites the stage and the update time these two
  // values are read from.
  const StoppedAt at = stopped_at(job.stage);
  const std::chrono::seconds left = wait_left(job, at.wait_seconds);
  if (!at.retry_attempt) {
    // The listing's newest active promotion job is this one: the run takes it.
    return spawn_promotion_job(app, state, **listing, item_id, std::move(*context), left);
  }
  PromotionRetryPlan plan = default_promotion_retry_plan();
  // Reverses the attempt count: attempt 4 is cycle 2. The parser lets no attempt below 2 through,
  // so the subtraction cannot wrap around.
  plan.first_cycle = static_cast<std::size_t>(*at.retry_attempt - 2);
  // Just the interrupted wait is shortened; later ones keep their full length. Attempt 12 would be
  // cycle 10 of a ten-wait plan, so nothing is changed and the retry task fails the job without
  // trying.
  if (plan.first_cycle < plan.waits.size()) plan.waits[plan.first_cycle] = left;
  // The ended process took its in-memory flag with it, so a new one is registered under the job id
  // for cancels to reach the resumed task.
  jobs::JobHandOver handed{job.id, jobs::register_job_cancel_flag(*state.job_cancel_flags, job.id)};
  // The failure that led to the retries is not kept; the first wait shows none.
  spawn_promotion_retry_task(app, state, ListingId::trusted(job.entity_id), item_id, std::move(handed), std::nullopt,
                             std::move(plan));
}

}  // namespace promotion_job_detail

void resume_promotion_jobs(platform::AppHandle& app, const AppState& state) {
  using namespace promotion_job_detail;
  // Newest first is what the loop relies on: the first row met for a listing is the one carried
  // on.
  auto rows = db::pool_query(*state.db,
                             // Named: statistics that say almost every job is finished make the planner scan.
                             "SELECT * FROM jobs INDEXED BY idx_jobs_status_updated "
                             "WHERE job_type = ?1 AND status IN ('staged','queued','running') "
                             "ORDER BY created_at DESC",
                             kPromotionJobType);
  if (!rows) {
    log_warn("The promotions an earlier run left were not taken up: {}", rows.error().message);
    return;
  }
  std::set<std::string> listings_taken;
  for (const db::Row& row : *rows) {
    // An unreadable row is left as it is and does not mark its listing as taken, so an older
    // readable job of that listing can still be carried on.
    auto job = jobs::decode_job_row(row);
    if (!job) {
      log_warn("A promotion job an earlier run left could not be read: {}", job.error().message);
      continue;
    }
    // The insert fails when a newer job of the listing was already met. The older one is closed on
    // its row alone, without a warning on the listing.
    if (!listings_taken.insert(job->entity_id).second) {
      write_job(state, app, job->id,
                {.status = std::string(jobs::kJobError), .stage = "promotion_error", .progress = 100,
                 .error = std::string(kPromotionSupersededMessage), .mark_finished = true});
      continue;
    }
    resume_promotion_job(app, state, *job);
  }
}

Result<void> retry_promotion_now(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                                 const std::optional<std::string>& job_id) {
  using namespace promotion_job_detail;
  if (job_id) {
    // Only this listing's own promotion job is stopped; the command must not
    // reach into a publish or a revise that happens to be named.
    const auto row = TRY(db::pool_query_one(*state.db, "SELECT job_type, entity_type, entity_id FROM jobs WHERE id = ?1",
                                            *job_id));
    if (row && row->get_text("job_type") == kPromotionJobType && row->get_text("entity_type") == "listing" &&
        row->get_text("entity_id") == listing_id.str()) {
      // A job with no task in this process may have no flag, so the row is closed below in either
      // case. A task that is waiting sees the flag once its wait is over.
      if (auto flag = jobs::lookup_job_cancel_flag(*state.job_cancel_flags, *job_id)) {
        flag->store(true, std::memory_order_release);
      }
      // Closed here without waiting for the old task, so that the run below opens a new job
      // instead of taking this one over.
      write_job(state, app, *job_id, canceled_update());
    }
  }
  // These checks come after the cancel, so the old job stays canceled even when the retry then
  // fails for want of a listing, an item id or a connection.
  const auto listing = TRY(listings::read_listing(*state.db, listing_id.str()));
  if (!listing) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  const std::string item_id(trim_unicode_whitespace(listing->ebay_item_id ? *listing->ebay_item_id : std::string_view()));
  if (item_id.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingItemIdMessage));
  const auto context = TRY(api::ensure_ebay_connected(*state.db));
  // The outcome is on the job row and the listing; the command answers null.
  (void)run_promotion_job(app, state, *listing, item_id, context, *services::shared_http_client(),
                          std::chrono::seconds(0));
  return {};
}

}  // namespace kerbonix::ebay::promotion
