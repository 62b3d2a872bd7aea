#pragma once
// A promotion run as a "promotion" job on the listing, which the page follows,
// cancels and reads the outcome of. When eBay does not know a new listing yet,
// the job passes to the retry task, which waits and tries again under the same
// job row. Every wait sleeps on the program clock and ends at once when the
// runtime stops: the job has sent eBay nothing since its last attempt, so it is
// left active where it stood, and the next start takes it up
// (resume_promotion_jobs) instead of the stop waiting for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "jobs/job_guard.hpp"
#include "listings/listing.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::promotion {

inline constexpr std::string_view kPromotionJobType = "promotion";
inline constexpr std::string_view kPromotionFailedPrefix = "Promotion update failed: ";
inline constexpr std::string_view kMissingItemIdMessage = "Listing is missing an eBay item ID.";
inline constexpr std::string_view kNotReadyWaitMessage = "Listing isn't ready for promotion yet. We'll try again soon.";
inline constexpr std::string_view kRetryWaitMessage = "Something went wrong. We'll try again shortly.";
// An older promotion job of a listing, left active by a run that ended, when a
// newer one of the same listing is taken up.
inline constexpr std::string_view kPromotionSupersededMessage =
    "Kerbonix stopped while this promotion waited. A newer promotion of this listing carries on.";

// The retry task's waits, one per cycle, and the cycle it begins with (a job
// taken up again after a restart carries on with the attempt it had reached).
struct PromotionRetryPlan {
  std::vector<std::chrono::seconds> waits;
  std::size_t first_cycle = 0;
};
// Ten waits of 30 seconds.
PromotionRetryPlan default_promotion_retry_plan();

// One run of the engine as a job: nothing at all when the listing has no
// promotion work; else the listing's active promotion job (or a new one)
// goes "promoting", waits `delay` (when above 0), attempts, and ends "done",
// "error" (with a PROMOTION warning on the listing) or "canceled", or is
// handed to the retry task on a not-ready failure. Answers the engine's
// failure (also when handed over), or how setting up the job failed; a
// canceled job, and one left to the next start by a stop during its
// wait, answer success.
Result<void> run_promotion_job(platform::AppHandle& app, const AppState& state, const listings::Listing& listing,
                               std::string_view item_id, const api::EbayProxyContext& context,
                               const services::HttpClient& client, std::chrono::seconds delay);

// The job as a detached task, for the flows that don't wait for it (after a
// revise, after publishing): runs it, then announces "listings:changed"
// whatever its outcome. Returns at once.
void spawn_promotion_job(platform::AppHandle& app, const AppState& state, listings::Listing listing,
                         std::string item_id, api::EbayProxyContext context, std::chrono::seconds delay);

// Carries the handed-over job on through the plan's cycles: wait, re-read the
// listing, check the eBay connection, attempt; a not-ready failure goes on to
// the next cycle, anything else ends the job. The outcome is the job row, the
// listing's warnings and "listings:changed".
void run_promotion_retry_task(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                              std::string item_id, jobs::JobHandOver job, std::optional<std::string> last_error,
                              const PromotionRetryPlan& plan);
// The same as a detached task; returns at once.
void spawn_promotion_retry_task(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                                std::string item_id, jobs::JobHandOver job, std::optional<std::string> last_error,
                                PromotionRetryPlan plan = default_promotion_retry_plan());

// Takes up, after a restart that found no other process on the data folder,
// every promotion job an ended process left active, newest per listing (an
// older one of the same listing is closed "error"): a job in the retries
// carries on at the attempt it had reached, any other runs again as
// run_promotion_job; a wait it had begun counts as waited as far as its
// `updated_at` says. A listing with nothing left to promote ends it "done";
// a listing gone or without an item id, or eBay not connected, ends it
// "error" with that failure and the PROMOTION warning.
void resume_promotion_jobs(platform::AppHandle& app, const AppState& state);

// The retry command: cancels `job_id` first when it names a promotion job of
// this listing (any other job is left alone), then runs the job at once.
// Fails when the listing is gone, has no eBay item id or eBay is not
// connected; otherwise the outcome is on the new job and the listing.
Result<void> retry_promotion_now(platform::AppHandle& app, const AppState& state, const ListingId& listing_id,
                                 const std::optional<std::string>& job_id);

}  // namespace kerbonix::ebay::promotion
