#include "ebay/lifecycle/end_listing.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "ebay/api/connection_check.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/lifecycle/lifecycle_steps.hpp"
#include "jobs/job.hpp"
#include "jobs/job_guard.hpp"
#include "jobs/job_store.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/store_updates.hpp"
#include "listings/trading_calls.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::lifecycle {

std::string ended_beside_errors_message(std::string_view first_error, std::string_view item_id) {
  return fmt::format("{}{} eBay also says item {} has already ended, so the listing is now marked ended.",
                     kEndFailedStart, first_error, item_id);
}

namespace end_steps {

constexpr std::string_view kEndingStage = "ending";
constexpr std::string_view kEndErrorStage = "end_error";
constexpr std::int64_t kCreatedProgress = 10;

Result<void> end_with_job(platform::AppHandle& app, AppState& state, const ListingId& id,
                          const listings::Listing& listing, const std::string& item_id, const std::string& job_id) {
  const services::HttpClientHandle client = services::shared_http_client();
  const api::EbayProxyContext context = TRY(api::ensure_ebay_connected(*state.db));

  api::TradingCallResult outcome;
  if (auto answer = listings::end_ebay_item(client, context, listing, kEndingReason)) {
    outcome = api::trading_call_result(std::move(*answer));
  } else {
    outcome = single_error_outcome("END", answer.error().message);
  }
  // eBay's "already closed" says the item has ended (sold out, run out of
  // time, or ended by an earlier end whose answer never arrived): the end
  // this command asks for. It is kept as a warning; other errors stay.
  const bool already_over = api::move_errors_to_warnings(outcome, api::kEndedItemEndErrorCode);
  log_outcome_issues("end", listing.id, outcome);

  const bool ended = already_over || outcome.errors.empty();
  // The item is recorded as ended with the status: the next publish of the
  // listing lists a new item under a UUID of its own.
  TRY_VOID(listings::record_listing_end_result(
      *state.db, id.view(), ended ? std::string_view("ended") : listing.status, outcome,
      ended ? std::optional<std::string_view>(item_id) : std::nullopt));
  if (ended) tell_registry_item_ended(state, listing, item_id, context.sandbox);

  if (outcome.errors.empty()) {
    close_live_listing_job(app, state, job_id, kEndErrorStage, std::nullopt);
    TRY_VOID(services::emit_listings_changed(app));
    return {};
  }

  const std::string message = first_error_text(outcome);
  close_live_listing_job(app, state, job_id, kEndErrorStage, message);
  TRY_VOID(services::emit_listings_changed(app));
  // The seller must not read this failure as "the item is still live".
  if (already_over) return fail(ErrorKind::remote, ended_beside_errors_message(message, item_id));
  return fail(ErrorKind::remote, std::string(kEndFailedStart) + message);
}

}  // namespace end_steps

Result<void> end_listing_on_ebay(platform::AppHandle& app, AppState& state, const ListingId& id) {
  listings::Listing listing = TRY(load_live_listing(state, id));
  TRY_VOID(listings::ensure_listing_marketplace_is_ebay(*state.db, id));
  listing = TRY(reconcile_live_listing(app, state, id, std::move(listing)));
  const std::string item_id = TRY(live_item_id(listing, kOnlyPublishedCanBeEnded));

  const jobs::Job job = TRY(jobs::create_job(*state.db, app, kEndJobType, "listing", id.view(), jobs::kJobRunning,
                                             end_steps::kEndingStage, end_steps::kCreatedProgress, std::nullopt));
  // An end that stops on the way closes its job "error" where it stopped.
  jobs::JobGuard guard(state, app, job.id, jobs::JobGuard::FailedClose::at_its_stage);
  return guard.finish(end_steps::end_with_job(app, state, id, listing, item_id, job.id));
}

}  // namespace kerbonix::ebay::lifecycle
