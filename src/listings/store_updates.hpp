#pragma once
// The small writes that publishing, revising and promotion make to a listing:
// each is one statement on the main pool (appending a warning reads first), run
// without the listing write lock or the write retry. None emits an event; the
// callers do. An id that no listing has changes nothing and is no error, except
// for the warning append, which must read the row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/item_snapshot.hpp"
#include "ebay/api/trading_records.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::listings {

// The message when a listing that must exist has no row.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

Result<void> set_listing_status(db::Pool& pool, std::string_view listing_id, std::string_view status);

// Adds {"code":"PROMOTION","message":…,"severity":"Warning"} to the stored
// warnings. A stored list that is missing or unreadable counts as empty.
Result<void> append_listing_ebay_warnings(db::Pool& pool, std::string_view listing_id, std::string_view message);

// Stores the outcome of a publish attempt. A published listing gets empty error
// and validation lists; any other status keeps the validation list. A result
// without an item id keeps the stored one: a failed re-publish of a live item
// must not lose the id that ties the listing to it. A result with an item id
// stores `item_uuid` with it as the UUID that item was listed under (none
// when not given), and, when that item is not the one stored before (compared
// trimmed), drops the general and priority ad ids in the same statement: they
// were the old item's ads. The campaign ids stay.
Result<void> record_listing_publish_result(db::Pool& pool, std::string_view listing_id, std::string_view status,
                                           const ebay::api::TradingCallResult& result,
                                           const std::optional<std::vector<std::string>>& image_urls,
                                           std::optional<std::string_view> item_uuid = std::nullopt);

// Stores the outcome of a revise: fees, warnings and errors are replaced; the
// picture list only when one is given; the revised time only when `revised`.
// With `ended_item_id`, eBay said that item has ended: the status becomes
// "ended" and the item is recorded as the one known to have ended, in the
// same statement.
Result<void> record_listing_revise_result(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::TradingCallResult& result,
                                          const std::optional<std::vector<std::string>>& image_urls, bool revised,
                                          std::optional<std::string_view> ended_item_id = std::nullopt);

// Stores the outcome of ending the item: the status given, the errors and the
// warnings, and `ended_item_id`, when given, as the item known to have ended.
Result<void> record_listing_end_result(db::Pool& pool, std::string_view listing_id, std::string_view status,
                                       const ebay::api::TradingCallResult& result,
                                       std::optional<std::string_view> ended_item_id = std::nullopt);

// Whether storing what eBay says of the listing's item moves its status.
enum class SnapshotStatus {
  follow_item,  // to the status the snapshot maps to (listing_status_from_item_snapshot)
  keep,         // as it stands: the publishing worker holds the listing "publishing"
};

// Stores what GetItem said of the listing's item: the snapshot, the time of
// the check as `ebay_item_snapshot_at` and `ebay_last_verified_at`, the
// status by `status_rule`, and, when the snapshot's status maps to "ended",
// its item as `ebay_ended_item_id`. One conditional statement: only where the
// row's `ebay_item_id` is the snapshot's item id, so an answer for another
// item than the one the row holds now is never written onto it, and only when
// something it writes would change (the status, with follow_item, the
// snapshot or the ended item). Answers whether the row changed.
Result<bool> record_listing_item_snapshot(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::EbayItemSnapshot& snapshot, SnapshotStatus status_rule);

// An absent id clears the stored one.
Result<void> set_general_promotion_ids(db::Pool& pool, std::string_view listing_id,
                                       const std::optional<std::string>& campaign_id,
                                       const std::optional<std::string>& ad_id);
Result<void> set_priority_promotion_ids(db::Pool& pool, std::string_view listing_id,
                                        const std::optional<std::string>& campaign_id,
                                        const std::optional<std::string>& ad_id);

// The worker's claim of a staged listing: moves it to "publishing" only while
// it is still "publish_staged" or "queued", so a cancel that came first keeps
// its "draft", and notes the claiming process in the same transaction: its
// `process_tag` (platform/process_tag) and the name of the mark it holds,
// `process_mark` (platform/process_mark; empty for none). Answers whether
// this call moved it.
Result<bool> claim_listing_for_publishing(db::Pool& pool, std::string_view listing_id,
                                          std::string_view process_tag, std::string_view process_mark);
// A listing that failed the checks before any eBay call: status "error", the
// issues as its errors, no warnings, the missing-field labels as its
// validation list.
Result<void> record_listing_validation_failure(db::Pool& pool, std::string_view listing_id,
                                               const std::vector<ebay::api::EbayIssue>& issues,
                                               const std::vector<std::string>& labels);
// What eBay said to the verify of a publish: errors, warnings and fees, and
// the verify time. The status is left as it is.
Result<void> record_listing_verify_result(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::TradingCallResult& result);
// Compact JSON of an issue list, as the listing stores it.
std::string encode_issues_json(const std::vector<ebay::api::EbayIssue>& issues);
// A stored issue list; a missing or unreadable text gives an empty list.
std::vector<ebay::api::EbayIssue> decode_issues_json(const std::optional<std::string>& text);

}  // namespace kerbonix::listings
