#pragma once
// One listing's way onto eBay after the publishing worker took it: which of
// the staged listings may go (the template's marketplace is eBay), the photo
// upload and item XML (a PreparedPublish, or the failure already stored on the
// listing and its job), the job's stage reports, the check with eBay of an
// item a publish was refused for as a repeat of its UUID, and the recording
// of eBay's answer: the listing's outcome, the job's end, the listing
// registry and the promotion that follows a published listing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/trading_records.hpp"
#include "listings/category_lookups.hpp"
#include "listings/listing.hpp"
#include "listings/photo.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::publishing {

// A listing ready for its Trading call.
struct PreparedPublish {
  listings::Listing listing;  // as the category context left it
  std::string item_xml;       // the <Item> element
  std::vector<std::string> image_urls;  // upload order
  std::string item_uuid;                // the MessageID of its VerifyAdd and Add calls
  std::optional<std::string> job_id;
};

// The eBay item UUID of a listing: the same listing always gives the same one.
// A listing id that is a UUID (hyphenated, 32 digits, in braces or after
// "urn:uuid:") gives its 32 digits in lower case, any other id itself without
// its "-".
//
// A listing published again after it ended `ended_item_id` gets a UUID of
// that publish's own (32 lower-case hex digits of a hash of the listing's
// UUID and that item id): eBay would answer the first one with the ended
// item, and a resend of the same publish must still repeat it.
std::string listing_item_uuid(std::string_view listing_id,
                              std::optional<std::string_view> ended_item_id = std::nullopt);

// The listing's item (its valid `ebay_item_id`, trimmed) when that item is
// known to have ended: `ebay_ended_item_id` names it. The program's end,
// the registry's sync, the item refresh and the publishing worker's GetItem
// after a 488 (check_repeated_item) write that column when they say the item
// ended; nothing else does, and a save never does. None otherwise, and for a
// listing without an item.
std::optional<std::string> ended_item_of(const listings::Listing& listing);

// The UUID a publish of the listing goes under:
// - no item yet: listing_item_uuid(id), the listing's own;
// - an item known to have ended (ended_item_of): listing_item_uuid(id, that
//   item), the relist's own, so a new item is listed;
// - any other item: the UUID it was listed under (`ebay_item_uuid`), so eBay
//   answers 488 naming it instead of listing a second item while it may be
//   live; the listing's own when none is recorded (an item stored before the
//   UUID was recorded was listed under it). The worker then asks eBay whether
//   that item ended (check_repeated_item); when it did, the publish's copy
//   of the listing carries `ebay_ended_item_id` and this gives the relist's.
std::string publish_item_uuid(const listings::Listing& listing);

// The publish job while the photos go up: 10 + round(uploaded / total x 50),
// halves away from zero, so 10 to 60; 60 without photos.
std::int64_t publish_upload_progress(std::size_t uploaded, std::size_t total);

// How long a newly published listing waits before its promotion job starts:
// eBay's Marketing API does not know an item that new yet.
inline constexpr std::chrono::seconds kPromotionDelayAfterPublish{30};

// The ids whose template marketplace is eBay, in the given order; the others
// are moved to draft with an unsupported_marketplace job.
Result<std::vector<std::string>> filter_publishable_listings(platform::AppHandle& app, const AppState& state,
                                                             const std::vector<std::string>& listing_ids);

// Uploads the first 12 photos and builds the item XML. None when the upload
// failed: that failure is stored on the listing and the job already.
std::optional<PreparedPublish> execute_listing_publish(platform::AppHandle& app, const AppState& state,
                                                       const services::HttpClientHandle& client,
                                                       const api::EbayProxyContext& context,
                                                       const listings::Listing& listing,
                                                       const std::vector<listings::Photo>& photos);

// The item XML of a listing already conformed to its category whose photos
// are up (`image_urls`, upload order): under publish_item_uuid(listing), with
// the category's aspect names. The tail of execute_listing_publish, and how a
// relist rebuilds its publish without uploading the photos again.
PreparedPublish prepare_item_xml(listings::Listing listing, std::vector<std::string> image_urls,
                                 std::optional<std::string> job_id, listings::EbayCategoryLookups& lookups);

// The listing's current item when the answer refused the publish as a repeat
// of its UUID (every error 488) naming that item and no other, and the item
// is not known to have ended (ended_item_of): the answer record_publish_result
// takes as the earlier publish's success, which it is only while the item is
// live, and eBay may have ended it without the program hearing of it. None
// for any other answer.
std::optional<std::string> repeated_live_item(const api::TradingCallResult& result,
                                              const listings::Listing& listing);

// The warning of a publish taken as the earlier one's success whose item's
// state could not be checked; the item id goes between the start and the
// middle, the reason (cut as a reply is) between the middle and the end.
inline constexpr std::string_view kItemStateIssueCode = "GET_ITEM";
inline constexpr std::string_view kItemStateUncheckedStart = "Kerbonix could not check whether item ";
inline constexpr std::string_view kItemStateUncheckedMiddle = " has ended on eBay (";
inline constexpr std::string_view kItemStateUncheckedEnd =
    "), so this listing stays on it. Refresh the listing's eBay item (the refresh_ebay_item_snapshot command) and, "
    "if the item has ended, publish this listing again.";
std::string item_state_unchecked_message(std::string_view item_id, std::string_view reason);

enum class RepeatedItemState {
  live,       // on sale: the 488 is the earlier publish's success
  relist,     // ended: the end is recorded and the publish rebuilt to go again
  unchecked,  // its state could not be read
};
struct RepeatedItemCheck {
  RepeatedItemState state;
  std::optional<api::EbayIssue> warning;  // unchecked: the outcome's second warning
};
// Asks eBay (GetItem, never the cloud registry, whose reconcile may write the
// listing's status while the worker holds it) what state the item a 488
// named (repeated_live_item) is in, read by api::item_sale_state. Ended:
// the snapshot and the ended item are recorded as the refresh records them
// (record_listing_item_snapshot), the status kept as the worker's claim left
// it, and `prepared` is rebuilt (prepare_item_xml, same image URLs and job)
// for the listing carrying `ebay_ended_item_id`, so under the relist's UUID.
// "Active": live. A failed request, eBay's error, an answer that can't be
// read or is not GetItem's, no item or another item in it, no listing status
// or a word the program does not know: unchecked, with
// {kItemStateIssueCode, item_state_unchecked_message(item, words), "Warning"}.
RepeatedItemCheck check_repeated_item(db::Pool& pool, const services::HttpClientHandle& client,
                                      const api::EbayProxyContext& context, PreparedPublish& prepared,
                                      const std::string& item_id);

// Sets the job (when there is one) running at the stage and progress;
// failures are swallowed.
void report_publish_job_stage(platform::AppHandle& app, db::Pool& pool, const std::optional<std::string>& job_id,
                              std::string_view stage, std::int64_t progress);

// Labels of the diagnostic lines a submission's issues are logged with, the
// code of the issue the program makes itself when an answer without errors
// names no item, and the job's stage when the listing ends "error".
struct PublishLogLabels {
  std::string_view errors;    // "add" / "add-items" / "verify"
  std::string_view warnings;  // "add-warning" / "add-items-warning" / "verify-warning"
  std::string_view issue_code = "ADD";  // "ADD" / "ADD_ITEMS" / "VERIFY"
  std::string_view error_stage = "publish_error";  // "verify_error" after a verify
};
// After AddItem or AddFixedPriceItem, and for each listing of an AddItems call.
inline constexpr PublishLogLabels kAddLogLabels{"add", "add-warning", "ADD", "publish_error"};
inline constexpr PublishLogLabels kAddItemsLogLabels{"add-items", "add-items-warning", "ADD_ITEMS", "publish_error"};
// After a verify that eBay refused as a repeat of the item's UUID (488): it
// answers for the add that took that UUID before.
inline constexpr PublishLogLabels kVerifyLogLabels{"verify", "verify-warning", "VERIFY", "verify_error"};

// Whether eBay refused the call as a repeat of the item's UUID (error 488),
// among the errors kept or those left out.
bool repeats_used_uuid(const api::TradingCallResult& result);

// The error of an answer without errors whose item id is missing or blank:
// the listing is not taken as published.
inline constexpr std::string_view kNoItemIdMessage =
    "eBay returned no item ID for this listing. Check your eBay listings before publishing again.";
// The error added when the answer's item id is not all digits: it is not kept.
inline constexpr std::string_view kUnusableItemIdMessage =
    "eBay answered with an item ID that is not a number, so it was not kept. Check your eBay listings before "
    "publishing again.";
// The error put first when eBay answers that the item's UUID was used before
// (error 488) and the answer does not name one item for it.
inline constexpr std::string_view kAlreadySentMessage =
    "eBay answered that this listing was already sent under its UUID (error 488), so the item may already be "
    "live on eBay. Check your eBay listings before publishing it again.";
// The warning of an answer taken as the earlier publish's success; the item id
// and the clause that follows go inside the parentheses.
inline constexpr std::string_view kAlreadyListedWarningStart = "eBay had already listed this item (item ID ";
inline constexpr std::string_view kAlreadyListedWarningEnd = ", sent before under this listing's UUID).";
// How the errors of a 488 that is no publish begin; the item eBay named
// follows.
inline constexpr std::string_view kUuidUsedBeforeStart = "eBay answered that this listing's UUID was used before, for item ";
// The error put first when the item a 488 names is the one this listing
// ended: that is no publish. The item id goes between the two parts.
inline constexpr std::string_view kEndedItemRepeatStart = kUuidUsedBeforeStart;
inline constexpr std::string_view kEndedItemRepeatEnd =
    ", which this listing ended (error 488), so no new item was listed. Check your eBay listings before publishing "
    "it again.";
// The error put first when the item a 488 names is not the item the listing
// holds and that item is not known to have ended: the UUID sent was that
// item's, so nothing is taken from the answer. The named item goes after
// the start, the listing's item after the middle.
inline constexpr std::string_view kOtherItemRepeatStart = kUuidUsedBeforeStart;
inline constexpr std::string_view kOtherItemRepeatMiddle = ", not for item ";
inline constexpr std::string_view kOtherItemRepeatEnd =
    " that this listing holds (error 488), so nothing was published. Check both items in your eBay listings "
    "before publishing it again.";
// The error of an add whose answer did not arrive whole, sent once more at
// once under the same UUID: the transport's text goes between the parts.
inline constexpr std::string_view kLostAnswerStart = "eBay's answer to this publish did not arrive whole (";
inline constexpr std::string_view kLostAnswerEnd =
    "), so the item may already be live on eBay. Publish this same listing again: eBay knows it by its UUID and "
    "answers with the item it listed. Do not publish a copy of it.";
std::string lost_answer_message(std::string_view transport_text);
// The error of an add whose answer arrived but could not be read (not eBay's
// readable document), sent once more at once under the same UUID: the
// reader's words go between kUnreadableAnswerStart and kLostAnswerEnd.
inline constexpr std::string_view kUnreadableAnswerStart = "eBay's answer to this publish could not be read (";
std::string unreadable_answer_message(std::string_view refusal);

// Stores the outcome of one submitted listing, ends its job, registers a
// published listing in the cloud registry and starts its promotion after 30 s.
// The listing is published when the answer has no errors and names its item
// (a blank id counts as none); otherwise it is "error", an answer without
// errors getting the one issue {labels.issue_code, kNoItemIdMessage, "Error"}.
// The stored item id is trimmed, and must be ASCII digits: any other id is
// dropped and the error {labels.issue_code, kUnusableItemIdMessage} added.
// An answer whose only errors are 488 (all of them, those left out
// included) and whose named items (already_listed_item_ids, and its ItemID
// when it has one) are one valid id is the earlier publish's success:
// published with that id, no fees, eBay's errors replaced by the warning
// {"488", kAlreadyListedWarningStart + id + kAlreadyListedWarningEnd} (the
// worker passes such an answer naming the listing's own item here only once
// eBay said the item is live, or with `state_warning`, added after it, when
// its state could not be checked; an item that ended is published again
// under the relist's UUID instead, see check_repeated_item); unless
// that id is the item the listing ended (ended_item_of), which stays "error"
// with {labels.issue_code, kEndedItemRepeatStart + id + kEndedItemRepeatEnd}
// first, or the listing holds another item not known to have ended, which
// stays "error" with {labels.issue_code, kOtherItemRepeatStart + id +
// kOtherItemRepeatMiddle + its item + kOtherItemRepeatEnd} first. Any other
// answer with a 488 error stays "error" with {labels.issue_code,
// kAlreadySentMessage} before eBay's errors.
// An item id stored is stored with publish_item_uuid(listing), the UUID the
// publish went under; a new item drops the ad ids of the one before
// (record_listing_publish_result).
// Failures are swallowed (reported on standard error).
void record_publish_result(platform::AppHandle& app, const AppState& state, const listings::Listing& listing,
                           const api::TradingCallResult& result, const std::optional<std::string>& job_id,
                           const std::vector<std::string>& image_urls, PublishLogLabels labels,
                           const api::EbayProxyContext& context,
                           std::optional<api::EbayIssue> state_warning = std::nullopt);

// The published listing's promotion job as a detached task: it waits
// kPromotionDelayAfterPublish on the program clock, runs the job for `item_id`
// and then announces "listings:changed". Whether the listing asks for
// promotion at all is the job's to decide. Returns at once.
void spawn_promotion_after_publish(platform::AppHandle& app, const AppState& state, listings::Listing listing,
                                   std::string item_id, api::EbayProxyContext context);

}  // namespace kerbonix::ebay::publishing
