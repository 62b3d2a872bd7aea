#include "ebay/publishing/publish_execution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/hashing.hpp"
#include "common/uuid.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/get_item.hpp"
#include "ebay/api/media_upload.hpp"
#include "ebay/categories/category_lookups_impl.hpp"
#include "ebay/promotion/promotion_job.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "jobs/progress_reporter.hpp"
#include "listings/conform_category.hpp"
#include "listings/ebay_preparation.hpp"
#include "listings/store_updates.hpp"
#include "listings/trading_item_xml.hpp"
#include "marketplace/registry_client.hpp"
#include "platform/app_handle.hpp"
#include "services/events.hpp"

namespace kerbonix::ebay::publishing {
namespace publish_execution_detail {

constexpr std::string_view kPublishJobType = "publish";
constexpr std::string_view kUploadingStage = "uploading";
constexpr std::int64_t kUploadStartProgress = 10;
constexpr std::int64_t kUploadEndProgress = 60;
constexpr std::string_view kPublishedStatus = "published";
constexpr std::string_view kErrorStatus = "error";

// A job write of the publishing path: its failure is logged and the publish
// goes on, since the listing's own outcome is stored apart from it.
void write_job(platform::AppHandle& app, db::Pool& pool, const std::string& job_id, const jobs::JobUpdate& update) {
  if (auto written = jobs::update_job(pool, app, job_id, update); !written) {
    log_warn("Publish job {} was not moved to {}: {}", job_id, update.stage, written.error().message);
  }
}

void end_job(platform::AppHandle& app, db::Pool& pool, const std::optional<std::string>& job_id,
             std::string_view status, std::string_view stage, std::optional<std::string> error) {
  if (!job_id) return;
  write_job(app, pool, *job_id,
            jobs::JobUpdate{.status = std::string(status),
                            .stage = std::string(stage),
                            .progress = 100,
                            .error = std::move(error),
                            .mark_finished = true});
}

void store_outcome(db::Pool& pool, std::string_view listing_id, std::string_view status,
                   const api::TradingCallResult& result, const std::optional<std::vector<std::string>>& image_urls,
                   std::optional<std::string_view> item_uuid = std::nullopt) {
  if (auto stored = listings::record_listing_publish_result(pool, listing_id, status, result, image_urls, item_uuid);
      !stored) {
    log_warn("The publish result of listing {} was not stored: {}", listing_id, stored.error().message);
  }
}

void announce_listings_changed(platform::AppHandle& app) {
  if (auto emitted = services::emit_listings_changed(app); !emitted) {
    log_warn("The listings change after publishing was not announced: {}", emitted.error().message);
  }
}

bool is_duplicate_uuid(const api::EbayIssue& issue) { return issue.code == api::kDuplicateUuidErrorCode; }
bool is_duplicate_uuid_code(const std::string& code) { return code == api::kDuplicateUuidErrorCode; }

// Every error 488, the kept ones and those left out.
bool only_repeats_used_uuid(const api::TradingCallResult& result) {
  return std::ranges::all_of(result.errors, is_duplicate_uuid) &&
         std::ranges::all_of(result.left_out_error_codes, is_duplicate_uuid_code);
}

// The one item eBay names for an answer refused as a repeat of its UUID: every
// id it states (trimmed) must be a valid id and the same, and there must be one.
std::optional<std::string> already_listed_item(const api::TradingCallResult& result) {
  std::vector<std::string_view> named;
  for (const std::string& id : result.already_listed_item_ids) named.push_back(trim_unicode_whitespace(id));
  if (result.item_id) named.push_back(*result.item_id);
  if (named.empty()) return std::nullopt;
  for (std::string_view id : named) {
    if (!api::is_ebay_item_id(id) || id != named.front()) return std::nullopt;
  }
  return std::string(named.front());
}

// The answer's item id trimmed; a blank one is none.
void trim_item_id(api::TradingCallResult& result) {
  if (!result.item_id) return;
  const std::string_view trimmed = trim_unicode_whitespace(*result.item_id);
  result.item_id = trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
}

// The listing's current item: its stored id when that is a valid one.
std::optional<std::string> current_item_of(const listings::Listing& listing) {
  if (!listing.ebay_item_id) return std::nullopt;
  const std::string_view id = trim_unicode_whitespace(*listing.ebay_item_id);
  if (!api::is_ebay_item_id(id)) return std::nullopt;
  return std::string(id);
}

// The result as publishing judges it: no errors yet no item named is no
// publish, since the listing would be live on eBay with nothing tying it to
// the item. A repeat of the item's UUID (after a lost answer the worker sent
// it again, or the listing was published again while its item is live) is
// the earlier publish's success when eBay names that item, and otherwise
// says the item may be live.
// The item a listing ended is never its publish: its UUID went to that item.
// Nor is another item than the live one the listing holds: the UUID sent was
// that item's, so eBay naming another says the record is not what eBay knows.
api::TradingCallResult judged_result(api::TradingCallResult result, std::string_view issue_code,
                                     const listings::Listing& listing) {
  const std::optional<std::string> ended_item = ended_item_of(listing);
  const std::optional<std::string> current_item = current_item_of(listing);
  const std::optional<std::string> live_item = ended_item ? std::nullopt : current_item;
  trim_item_id(result);
  const bool repeated = repeats_used_uuid(result);
  if (repeated && only_repeats_used_uuid(result)) {
    std::optional<std::string> earlier = already_listed_item(result);
    if (earlier && earlier == ended_item) {
      result.item_id.reset();
      result.errors.insert(result.errors.begin(),
                           api::EbayIssue{std::string(issue_code),
                                          std::string(kEndedItemRepeatStart) +
                                              services::reply_text_for_message(*earlier) +
                                              std::string(kEndedItemRepeatEnd),
                                          "Error"});
      return result;
    }
    if (earlier && live_item && earlier != live_item) {
      result.item_id.reset();
      result.errors.insert(result.errors.begin(),
                           api::EbayIssue{std::string(issue_code),
                                          std::string(kOtherItemRepeatStart) +
                                              services::reply_text_for_message(*earlier) +
                                              std::string(kOtherItemRepeatMiddle) + *live_item +
                                              std::string(kOtherItemRepeatEnd),
                                          "Error"});
      return result;
    }
    if (earlier) {
      result.item_id = std::move(earlier);
      result.fees.clear();
      result.errors.clear();
      result.left_out_error_codes.clear();
      result.warnings.push_back(api::EbayIssue{std::string(api::kDuplicateUuidErrorCode),
                                               std::string(kAlreadyListedWarningStart) +
                                                   services::reply_text_for_message(*result.item_id) +
                                                   std::string(kAlreadyListedWarningEnd),
                                               "Warning"});
      return result;
    }
  }
  if (result.item_id && !api::is_ebay_item_id(*result.item_id)) {
    result.item_id.reset();
    result.errors.push_back(api::EbayIssue{std::string(issue_code), std::string(kUnusableItemIdMessage), "Error"});
  }
  if (repeated) {
    result.errors.insert(result.errors.begin(),
                         api::EbayIssue{std::string(issue_code), std::string(kAlreadySentMessage), "Error"});
  }
  if (result.errors.empty() && !result.item_id) {
    result.errors.push_back(api::EbayIssue{std::string(issue_code), std::string(kNoItemIdMessage), "Error"});
  }
  return result;
}

}  // namespace publish_execution_detail

std::string listing_item_uuid(std::string_view listing_id, std::optional<std::string_view> ended_item_id) {
  std::string first = common::dash_free_uuid_text(listing_id);
  if (!ended_item_id) return first;
  return common::sha256_hex_parts({std::string_view("republish"), std::string_view(first), *ended_item_id})
      .substr(0, 32);
}

std::optional<std::string> ended_item_of(const listings::Listing& listing) {
  std::optional<std::string> current = publish_execution_detail::current_item_of(listing);
  if (!current || !listing.ebay_ended_item_id) return std::nullopt;
  if (trim_unicode_whitespace(*listing.ebay_ended_item_id) != *current) return std::nullopt;
  return current;
}

std::string publish_item_uuid(const listings::Listing& listing) {
  if (const std::optional<std::string> ended = ended_item_of(listing)) return listing_item_uuid(listing.id, *ended);
  if (publish_execution_detail::current_item_of(listing) && listing.ebay_item_uuid) {
    const std::string_view recorded = trim_unicode_whitespace(*listing.ebay_item_uuid);
    if (!recorded.empty()) return std::string(recorded);
  }
  return listing_item_uuid(listing.id);
}

bool repeats_used_uuid(const api::TradingCallResult& result) {
  using namespace publish_execution_detail;
  return std::ranges::any_of(result.errors, is_duplicate_uuid) ||
         std::ranges::any_of(result.left_out_error_codes, is_duplicate_uuid_code);
}

std::string lost_answer_message(std::string_view transport_text) {
  return std::string(kLostAnswerStart) + services::reply_text_for_message(transport_text) +
         std::string(kLostAnswerEnd);
}

std::string unreadable_answer_message(std::string_view refusal) {
  return std::string(kUnreadableAnswerStart) + services::reply_text_for_message(refusal) +
         std::string(kLostAnswerEnd);
}

std::int64_t publish_upload_progress(std::size_t uploaded, std::size_t total) {
  using namespace publish_execution_detail;
  if (total == 0) return kUploadEndProgress;
  const double span = static_cast<double>(kUploadEndProgress - kUploadStartProgress);
  double step = std::round(static_cast<double>(uploaded) / static_cast<double>(total) * span);
  if (std::isnan(step)) step = 0;
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  if (step >= static_cast<double>(kMost - kUploadStartProgress)) return kMost;
  return kUploadStartProgress + static_cast<std::int64_t>(step);
}

std::optional<PreparedPublish> execute_listing_publish(platform::AppHandle& app, const AppState& state,
                                                       const services::HttpClientHandle& client,
                                                       const api::EbayProxyContext& context,
                                                       const listings::Listing& listing,
                                                       const std::vector<listings::Photo>& photos) {
  using namespace publish_execution_detail;
  db::Pool& pool = *state.db;
  const std::vector<listings::Photo> chosen = listings::take_listing_photos(photos, listings::kEbayPhotoLimit);

  std::optional<std::string> job_id;
  const jobs::JobUpdate uploading{.status = std::string(jobs::kJobRunning),
                                  .stage = std::string(kUploadingStage),
                                  .progress = kUploadStartProgress};
  if (auto job = jobs::ensure_active_listing_job(pool, app, listing.id, kPublishJobType, uploading)) {
    job_id = std::move(*job);
  } else {
    // The photos still go up and the listing is still published, unreported.
    log_warn("Listing {} is published without a job: {}", listing.id, job.error().message);
  }

  Result<std::vector<std::string>> uploaded = std::vector<std::string>{};
  {
    std::optional<jobs::JobProgressReporter> progress;
    api::EbayUploadProgress callback;
    if (job_id) {
      progress.emplace(app, state.db, *job_id, std::string(kUploadingStage));
      callback = progress->count_callback(publish_upload_progress);
    }
    uploaded = api::upload_ebay_image(client, context, listings::ebay_upload_photos(chosen), callback);
    // Every photo's progress has landed once this returns, and none can land
    // after the job's next state.
    if (progress) progress->close();
  }
  if (!uploaded) {
    const std::string message = uploaded.error().message;
    store_outcome(pool, listing.id, kErrorStatus, api::single_error_result("MEDIA", message), std::nullopt);
    end_job(app, pool, job_id, jobs::kJobError, "upload_error", message);
    return std::nullopt;
  }

  // One lookup object for the publish, so a category is asked for once.
  categories::CategoryCacheLookups lookups(pool);
  return prepare_item_xml(listings::conform_listing_to_category(listing, lookups), std::move(*uploaded),
                          std::move(job_id), lookups);
}

PreparedPublish prepare_item_xml(listings::Listing listing, std::vector<std::string> image_urls,
                                 std::optional<std::string> job_id, listings::EbayCategoryLookups& lookups) {
  std::string item_uuid = publish_item_uuid(listing);
  std::optional<item_specifics::AspectNameIndex> aspect_names;
  if (auto aspects = listings::load_listing_category_aspects(listing, lookups)) {
    aspect_names = listings::aspect_names_of(*aspects);
  }
  std::string item_xml =
      listings::build_trading_item_xml(listing, image_urls, item_uuid, aspect_names, std::nullopt, false);
  return PreparedPublish{
      .listing = std::move(listing),
      .item_xml = std::move(item_xml),
      .image_urls = std::move(image_urls),
      .item_uuid = std::move(item_uuid),
      .job_id = std::move(job_id),
  };
}

std::optional<std::string> repeated_live_item(const api::TradingCallResult& result,
                                              const listings::Listing& listing) {
  using namespace publish_execution_detail;
  api::TradingCallResult read = result;
  trim_item_id(read);
  if (!only_repeats_used_uuid(read) || !repeats_used_uuid(read) || ended_item_of(listing)) return std::nullopt;
  std::optional<std::string> named = already_listed_item(read);
  if (!named || named != current_item_of(listing)) return std::nullopt;
  return named;
}

std::string item_state_unchecked_message(std::string_view item_id, std::string_view reason) {
  return std::string(kItemStateUncheckedStart) + std::string(item_id) + std::string(kItemStateUncheckedMiddle) +
         services::reply_text_for_message(reason) + std::string(kItemStateUncheckedEnd);
}

RepeatedItemCheck check_repeated_item(db::Pool& pool, const services::HttpClientHandle& client,
                                      const api::EbayProxyContext& context, PreparedPublish& prepared,
                                      const std::string& item_id) {
  const std::string listing_id = prepared.listing.id;  // the listing moves into its relist below
  const auto unchecked = [&](std::string_view reason) {
    log_warn("[ebay][publish] listing={} the state of item {} could not be checked: {}", listing_id, item_id, reason);
    return RepeatedItemCheck{
        RepeatedItemState::unchecked,
        api::EbayIssue{std::string(kItemStateIssueCode), item_state_unchecked_message(item_id, reason), "Warning"}};
  };
  auto snapshot = api::fetch_ebay_item_snapshot(client, context, item_id, prepared.listing.terms.site_id);
  if (!snapshot) return unchecked(snapshot.error().message);
  if (snapshot->item_id != item_id) return unchecked("eBay answered for item " + snapshot->item_id);
  // Only eBay's own word makes the item live: an answer that does not say
  // keeps the listing on it, but not silently.
  switch (api::item_sale_state(*snapshot)) {
    case api::ItemSaleState::live:
      return RepeatedItemCheck{RepeatedItemState::live, std::nullopt};
    case api::ItemSaleState::unknown:
      if (snapshot->listing_status.empty()) return unchecked("eBay's answer gave no listing status");
      return unchecked("eBay's answer gave the listing status \"" + snapshot->listing_status +
                       "\", which Kerbonix does not know");
    case api::ItemSaleState::ended:
      break;
  }

  // Recorded as the item refresh records an end, but the status stays the
  // claim's "publishing": the worker still holds the listing, and a stop
  // before its outcome leaves it to the resume, which publishes it under the
  // relist's UUID.
  if (auto stored =
          listings::record_listing_item_snapshot(pool, listing_id, *snapshot, listings::SnapshotStatus::keep);
      !stored) {
    log_warn("The end of item {} of listing {} was not stored: {}", item_id, listing_id, stored.error().message);
  }
  listings::Listing relisted = std::move(prepared.listing);
  relisted.ebay_ended_item_id = item_id;
  categories::CategoryCacheLookups lookups(pool);
  prepared = prepare_item_xml(std::move(relisted), std::move(prepared.image_urls), std::move(prepared.job_id),
                              lookups);
  return RepeatedItemCheck{RepeatedItemState::relist, std::nullopt};
}

void report_publish_job_stage(platform::AppHandle& app, db::Pool& pool, const std::optional<std::string>& job_id,
                              std::string_view stage, std::int64_t progress) {
  if (!job_id) return;
  publish_execution_detail::write_job(
      app, pool, *job_id,
      jobs::JobUpdate{.status = std::string(jobs::kJobRunning), .stage = std::string(stage), .progress = progress});
}

void record_publish_result(platform::AppHandle& app, const AppState& state, const listings::Listing& listing,
                           const api::TradingCallResult& result, const std::optional<std::string>& job_id,
                           const std::vector<std::string>& image_urls, PublishLogLabels labels,
                           const api::EbayProxyContext& context, std::optional<api::EbayIssue> state_warning) {
  using namespace publish_execution_detail;
  db::Pool& pool = *state.db;
  api::TradingCallResult judged = judged_result(result, labels.issue_code, listing);
  if (state_warning) judged.warnings.push_back(std::move(*state_warning));
  api::log_ebay_issues(labels.errors, listing.id, judged.errors);
  api::log_ebay_issues(labels.warnings, listing.id, judged.warnings);

  const bool published = judged.errors.empty();
  // The UUID this publish went under (the item XML's), kept with the item it
  // names so that the next publish of that item repeats it.
  store_outcome(pool, listing.id, published ? kPublishedStatus : kErrorStatus, judged, image_urls,
                publish_item_uuid(listing));
  if (!published) {
    end_job(app, pool, job_id, jobs::kJobError, labels.error_stage, api::first_error_text(judged));
    return;  // the worker announces the change after the pass
  }

  end_job(app, pool, job_id, jobs::kJobDone, jobs::kJobDone, std::nullopt);
  announce_listings_changed(app);
  const std::string& item_id = *judged.item_id;
  listings::Listing registered = listing;
  registered.ebay_item_id = item_id;
  if (auto done = marketplace::register_marketplace_listing(pool, registered, "Active", std::nullopt, context.sandbox);
      !done) {
    log_warn("Marketplace listing registration failed: {}", done.error().message);
  }
  spawn_promotion_after_publish(app, state, listing, item_id, context);
}

void spawn_promotion_after_publish(platform::AppHandle& app, const AppState& state, listings::Listing listing,
                                   std::string item_id, api::EbayProxyContext context) {
  promotion::spawn_promotion_job(app, state, std::move(listing), std::move(item_id), std::move(context),
                                 kPromotionDelayAfterPublish);
}

}  // namespace kerbonix::ebay::publishing
