/*
 * Splits a list of listing ids by a marketplace check. Ids that pass are returned in their input
 * order; for each other id the publish job is first ended with an error and the listing then set
 * back to draft. Both writes happen inside the loop, so the caller gets only the ids left to
 * publish.
 */
#include <string>
#include <vector>

#include "core/listing_id.hpp"
#include "core/log.hpp"
#include "ebay/publishing/publish_execution.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/store_updates.hpp"

namespace kerbonix::ebay::publishing {

Result<std::vector<std::string>> filter_publishable_listings(platform::AppHandle& app, const AppState& state,
                                                             const std::vector<std::string>& listing_ids) {
  db::Pool& pool = *state.db;
  std::vector<std::string> kept;
  kept.reserve(listing_ids.size());
  for (const std::string& id : listing_ids) {
    auto supported = listings::ensure_listing_marketplace_is_ebay(pool, ListingId::trusted(id));
    if (supported) {
      kept.push_back(id);
      continue;
    }
    // Whatever the reason (another marketplace, the listing or its template
    // gone, the database), the listing leaves the queue and its job says why.
    const jobs::JobUpdate parked{.status = std::string(jobs::kJobError),
                                 .stage = "unsupported_marketplace",
                                 .progress = 100,
                                 .error = supported.error().message,
                                 .mark_finished = true};
    // A failed write here or below is only logged: the loop goes on and the id stays out of `kept`
    // either way.
    if (auto job = jobs::ensure_active_listing_job(pool, app, id, "publish", parked); !job) {
      log_warn("The publish job of listing {} was not closed: {}", id, job.error().message);
    }
    if (auto drafted = listings::set_listing_status(pool, id, "draft"); !drafted) {
      log_warn("Listing {} was not moved back to draft: {}", id, drafted.error().message);
    }
  }
  // May be empty, which is still a success.
  return kept;
}

}  // namespace kerbonix::ebay::publishing
