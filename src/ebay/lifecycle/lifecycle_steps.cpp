/*
 * Holds the steps around an action on a live listing: load the row, bring it in line with the
 * registry, check status and item id, then log the outcome, tell the registry and close the job.
 * Database reads and the liveness check can fail the caller. Trouble with the registry or with
 * closing the job is logged and goes no further, so it can't change the result of the action.
 */
#include "ebay/lifecycle/lifecycle_steps.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/connection_check.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "listings/listing_reads.hpp"
#include "marketplace/registry_client.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::lifecycle {

namespace live_listing_checks {

// Both words count as live; the comparison is exact, so case matters.
bool is_live_status(std::string_view status) { return status == "published" || status == "posted"; }

// A missing id and one of blanks both come back as an empty string, which the callers test for.
std::string trimmed_item_id(const listings::Listing& listing) {
  return std::string(trim_unicode_whitespace(listing.ebay_item_id.value_or(std::string())));
}

}  // namespace live_listing_checks

Result<listings::Listing> load_live_listing(AppState& state, const ListingId& id) {
  auto found = TRY(listings::read_listing(*state.db, id.view()));
  if (!found) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  return std::move(*found);
}

Result<listings::Listing> reconcile_live_listing(platform::AppHandle& app, AppState& state, const ListingId& id,
                                                 listings::Listing listing) {
  if (live_listing_checks::trimmed_item_id(listing).empty()) return listing;
  auto context = api::ensure_ebay_connected(*state.db);
  // A missing connection is no failure at this step; the listing goes back as it came.
  if (!context) return listing;
  if (auto reconciled = marketplace::reconcile_marketplace_listing(app, *state.db, listing, context->sandbox);
      !reconciled) {
    log_info("The registry could not be asked about listing {}: {}", listing.id, reconciled.error().message);
  }
  // Read again because the reconcile may have changed the row, and done even after it failed. A
  // row deleted meanwhile gives the not-found error.
  return load_live_listing(state, id);
}

Result<std::string> live_item_id(const listings::Listing& listing, std::string_view not_live_message) {
  // Status is checked before the id, so a listing that isn't live gets the caller's message even
  // when its id is missing too.
  if (!live_listing_checks::is_live_status(listing.status)) return fail(ErrorKind::invalid_input, std::string(not_live_message));
  std::string item_id = live_listing_checks::trimmed_item_id(listing);
  if (item_id.empty()) return fail(ErrorKind::invalid_input, std::string(kListingMissingItemId));
  return item_id;
}

api::TradingCallResult single_error_outcome(std::string code, std::string message) {
  return api::single_error_result(std::move(code), std::move(message));
}

void log_outcome_issues(std::string_view label, std::string_view listing_id, const api::TradingCallResult& outcome) {
  api::log_ebay_issues(label, listing_id, outcome.errors);
  api::log_ebay_issues(std::string(label) + "-warning", listing_id, outcome.warnings);
}

void tell_registry_item_ended(AppState& state, const listings::Listing& listing, const std::string& item_id,
                              bool sandbox) {
  // The registry's word for an item that is over.
  constexpr std::string_view kRegistryEndedStatus = "Ended";
  // Works on a copy so that the registry gets the trimmed item id while the caller's listing stays
  // as it was.
  listings::Listing registered = listing;
  registered.ebay_item_id = item_id;
  if (auto told = marketplace::register_marketplace_listing(*state.db, registered, kRegistryEndedStatus,
                                                            std::nullopt, sandbox);
      !told) {
    log_info("The registry was not told that listing {} ended: {}", listing.id, told.error().message);
  }
}

void close_live_listing_job(platform::AppHandle& app, AppState& state, std::string_view job_id,
                            std::string_view error_stage, const std::optional<std::string>& error) {
  // Progress goes to 100 and the job is marked finished on failure too; the presence of an error
  // alone picks the status and stage.
  jobs::JobUpdate update{.progress = 100, .error = error, .mark_finished = true};
  update.status = error ? jobs::kJobError : jobs::kJobDone;
  update.stage = error ? error_stage : jobs::kJobDone;
  if (auto closed = jobs::update_job(*state.db, app, job_id, update); !closed) {
    log_warn("Job {} could not be closed: {}", job_id, closed.error().message);
  }
}

}  // namespace kerbonix::ebay::lifecycle
