#include "ebay/lifecycle/revise_listing.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/uuid.hpp"
#include "core/listing_id.hpp"
#include "core/log.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/media_upload.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/lifecycle/lifecycle_steps.hpp"
#include "ebay/lifecycle/upload_progress.hpp"
#include "ebay/promotion/promotion_job.hpp"
#include "jobs/job.hpp"
#include "jobs/job_guard.hpp"
#include "jobs/job_store.hpp"
#include "jobs/progress_reporter.hpp"
#include "listings/conform_category.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/listing_reads.hpp"
#include "listings/publish_readiness.hpp"
#include "listings/store_updates.hpp"
#include "listings/trading_calls.hpp"
#include "listings/trading_item_xml.hpp"
#include "listings/validation.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/app_ports.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::lifecycle {

namespace revise_steps {

constexpr std::string_view kValidatingStage = "validating";
constexpr std::string_view kValidationFailedStage = "validation_failed";
constexpr std::string_view kUploadErrorStage = "upload_error";
constexpr std::string_view kUpdatingStage = "updating";
constexpr std::string_view kUpdateErrorStage = "update_error";
constexpr std::int64_t kCreatedProgress = 5;
constexpr std::int64_t kUpdatingProgress = 85;

// A job move that the revise makes on its way; one that fails is logged and
// the revise goes on.
void move_job(platform::AppHandle& app, AppState& state, const std::string& job_id, std::string_view stage,
              std::int64_t progress) {
  jobs::JobUpdate update{.status = std::string(jobs::kJobRunning), .stage = std::string(stage), .progress = progress};
  if (auto moved = jobs::update_job(*state.db, app, job_id, update); !moved) {
    log_warn("Job {} could not be moved to {}: {}", job_id, stage, moved.error().message);
  }
}

void record_outcome(AppState& state, const ListingId& id, const api::TradingCallResult& outcome,
                    const std::optional<std::vector<std::string>>& picture_urls, bool revised,
                    std::optional<std::string_view> ended_item_id = std::nullopt) {
  if (auto recorded =
          listings::record_listing_revise_result(*state.db, id.view(), outcome, picture_urls, revised, ended_item_id);
      !recorded) {
    log_warn("The revise result of listing {} was not stored: {}", id.str(), recorded.error().message);
  }
}

// The stopping point of a revise that met a problem before eBay was asked to
// revise: the problem is stored on the listing as its one error, the job
// closed at `stage`, and the change announced.
Result<void> stop_before_revise(platform::AppHandle& app, AppState& state, const ListingId& id,
                                const std::string& job_id, std::string_view stage,
                                std::vector<api::EbayIssue> errors, const std::string& job_error,
                                const std::string& message, ErrorKind kind) {
  api::TradingCallResult outcome;
  outcome.errors = std::move(errors);
  record_outcome(state, id, outcome, std::nullopt, false);
  close_live_listing_job(app, state, job_id, stage, job_error);
  TRY_VOID(services::emit_listings_changed(app));
  return fail(kind, message);
}

// What comes after a revise eBay took: the revised listing's promotion, at
// once and detached; the page is told of the listing when it has ended.
void promote_after_revise(platform::AppHandle& app, const AppState& state, const listings::Listing& listing,
                          const std::string& item_id, const api::EbayProxyContext& context) {
  promotion::spawn_promotion_job(app, state, listing, item_id, context, std::chrono::seconds(0));
}

// The failure of a revise eBay refused because the item has ended.
std::string ended_item_message(std::string_view item_id) {
  return fmt::format(
      "eBay says item {} has ended, so it was not revised. The listing is now marked ended and your edits are "
      "saved: publish it again to list a new item with them.",
      item_id);
}

Result<void> revise_with_job(platform::AppHandle& app, AppState& state, listings::EbayCategoryLookups& lookups,
                             const listings::SaveListingRequest& form, const ListingId& id,
                             const std::string& job_id) {
  bool item_specifics_changed = false;
  {
    // Held for the write only: the provenance refresh below takes the
    // provenance lock, which is never held with this one, and no eBay request
    // waits under it.
    auto lock = db::listing_write_lock(*state.listing_write_locks, id);
    std::unique_lock guard(*lock);
    const listings::ListingFormWritten written = TRY(listings::write_listing_form_locked(
        state, id, form,
        listings::ListingFormWrite{
            .keep_stored_status = true,
            .if_updated_at = form.if_updated_at,
            // The status as it stands under the lock: an end that came in
            // between must not be followed by a revise of the ended item.
            .check_stored = [](const listings::Listing& stored) -> Result<void> {
              TRY(live_item_id(stored, kOnlyPublishedCanBeRevised));
              return {};
            },
        }));
    item_specifics_changed = written.item_specifics_changed;
  }

  if (const auto& runner = state.ports->provenance_projection_runner) {
    if (auto refreshed = runner(state, id, true); !refreshed) {
      log_info("The provenance of listing {} was not refreshed after its revise: {}", id.str(), refreshed.error().message);
    }
  }

  auto reloaded = listings::load_listing_with_photos(*state.db, id.view());
  if (!reloaded) {
    if (reloaded.error().is(ErrorKind::not_found)) {
      return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
    }
    return fail(std::move(reloaded.error()));
  }
  const listings::Listing& listing = reloaded->listing;
  const std::string item_id = TRY(live_item_id(listing, kOnlyPublishedCanBeRevised));

  const api::EbayProxyContext context = TRY(api::ensure_ebay_connected(*state.db));

  std::vector<std::string> missing = listings::list_missing_publish_fields(listing, reloaded->photos.size());
  listings::validate_listing_condition(lookups, listing, missing);
  if (!missing.empty()) {
    std::vector<api::EbayIssue> issues = listings::missing_fields_validation_issues(missing);
    const std::string job_error = issues.front().message;
    return stop_before_revise(app, state, id, job_id, kValidationFailedStage, std::move(issues), job_error,
                              fmt::format("Listing missing required fields: {}", fmt::join(missing, ", ")),
                              ErrorKind::invalid_input);
  }

  const services::HttpClientHandle client = services::shared_http_client();
  const std::vector<listings::Photo> photos = listings::take_listing_photos(reloaded->photos, listings::kEbayPhotoLimit);
  move_job(app, state, job_id, kUploadingStage, kUploadProgressStart);

  std::vector<std::string> picture_urls;
  {
    jobs::JobProgressReporter progress(app, state.db, job_id, std::string(kUploadingStage));
    auto uploaded = api::upload_ebay_image(client, context, listings::ebay_upload_photos(photos),
                                           progress.count_callback(revise_upload_progress));
    progress.close();
    if (!uploaded) {
      const std::string message = uploaded.error().message;
      return stop_before_revise(app, state, id, job_id, kUploadErrorStage,
                                {api::EbayIssue{"MEDIA", message, "Error"}}, message, message,
                                uploaded.error().kind);
    }
    picture_urls = std::move(*uploaded);
  }

  const listings::Listing prepared = listings::conform_listing_to_category(listing, lookups);
  const std::string uuid = common::dash_free_uuid_text(prepared.id);
  std::optional<item_specifics::AspectNameIndex> aspect_names;
  if (auto aspects = listings::load_listing_category_aspects(prepared, lookups)) {
    aspect_names = listings::aspect_names_of(*aspects);
  }
  const std::string item_xml =
      listings::build_trading_item_xml(prepared, picture_urls, uuid, aspect_names, item_id, !item_specifics_changed);
  move_job(app, state, job_id, kUpdatingStage, kUpdatingProgress);

  api::TradingCallResult outcome;
  if (auto answer = listings::revise_ebay_item(client, context, prepared, item_xml, uuid)) {
    outcome = std::visit([](auto& read) { return api::trading_call_result(std::move(read)); }, *answer);
  } else {
    outcome = single_error_outcome("REVISE", answer.error().message);
  }
  // eBay's "not allowed to revise ended listings" says the item has ended:
  // the revise did not happen, but the end is recorded as one the program
  // knows of, so the next publish lists a new item with the saved edits. The
  // error is kept as a warning; other errors stay.
  const bool item_ended = api::move_errors_to_warnings(outcome, api::kEndedItemReviseErrorCode);
  log_outcome_issues("revise", prepared.id, outcome);

  const bool revised = !item_ended && outcome.errors.empty();
  record_outcome(state, id, outcome, picture_urls, revised,
                 item_ended ? std::optional<std::string_view>(item_id) : std::nullopt);
  if (item_ended) tell_registry_item_ended(state, listing, item_id, context.sandbox);
  const std::string failure = item_ended ? ended_item_message(item_id) : first_error_text(outcome);
  close_live_listing_job(app, state, job_id, kUpdateErrorStage,
                         revised ? std::nullopt : std::optional<std::string>(failure));
  if (revised) promote_after_revise(app, state, listing, item_id, context);
  TRY_VOID(services::emit_listings_changed(app));
  if (item_ended) return fail(ErrorKind::remote, failure);
  if (!revised) {
    const api::EbayIssue& error = outcome.errors.front();
    return fail(ErrorKind::remote, "eBay revise failed [" + error.code + "]: " + error.message);
  }
  return {};
}

}  // namespace revise_steps

Result<void> revise_listing(platform::AppHandle& app, AppState& state, listings::EbayCategoryLookups& lookups,
                            const listings::SaveListingRequest& form) {
  // The command made sure the id can name a listing; it is used as sent.
  const ListingId id = ListingId::trusted(form.id);
  listings::Listing listing = TRY(load_live_listing(state, id));
  listing = TRY(reconcile_live_listing(app, state, id, std::move(listing)));
  TRY(live_item_id(listing, kOnlyPublishedCanBeRevised));

  const jobs::Job job = TRY(jobs::create_job(*state.db, app, kReviseJobType, "listing", id.view(), jobs::kJobRunning,
                                             revise_steps::kValidatingStage, revise_steps::kCreatedProgress, std::nullopt));
  // A revise that stops on the way closes its job "error" where it stopped.
  jobs::JobGuard guard(state, app, job.id, jobs::JobGuard::FailedClose::at_its_stage);
  return guard.finish(revise_steps::revise_with_job(app, state, lookups, form, id, job.id));
}

}  // namespace kerbonix::ebay::lifecycle
