/*
 * Records on a listing's row what came of publishing, revising, ending, verifying and promoting it
 * on eBay. Most functions are a single UPDATE, with CASE and COALESCE deciding inside SQL which
 * columns keep their value, so no separate read is needed. Adding a warning and claiming a listing
 * take several statements and therefore run in an immediate transaction. Issues, fees, labels and
 * image URLs are stored as JSON text. Except for those two and the item snapshot, the functions
 * don't check whether a row changed, so an unknown listing id is not reported.
 */
#include "listings/store_updates.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "jobs/job_store.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings {

std::string encode_issues_json(const std::vector<ebay::api::EbayIssue>& issues) { return records::encode_text(issues); }

// Absent text and text that can't be decoded both give an empty list, so callers can't tell them
// from a listing without issues.
std::vector<ebay::api::EbayIssue> decode_issues_json(const std::optional<std::string>& text) {
  if (!text) return {};
  auto issues = records::decode_text<std::vector<ebay::api::EbayIssue>>(*text);
  return issues ? std::move(*issues) : std::vector<ebay::api::EbayIssue>{};
}

Result<void> set_listing_status(db::Pool& pool, std::string_view listing_id, std::string_view status) {
  TRY(db::pool_execute_cached(pool, "UPDATE listings SET status = ?1, updated_at = ?2 WHERE id = ?3", status,
                              now_rfc3339(),
                       listing_id));
  return {};
}

Result<void> append_listing_ebay_warnings(db::Pool& pool, std::string_view listing_id, std::string_view message) {
  // Read and write inside one immediate transaction, so that two warnings added
  // at the same moment both stay. The connection rolls back when it goes back
  // to the pool unfinished.
  auto conn = TRY(pool.acquire());
  TRY(conn->exec("BEGIN IMMEDIATE"));
  // The transaction is already open here, so the list read below can't be changed by another
  // writer before it is written back. A missing row returns early without a commit.
  auto row = TRY(conn->query_one("SELECT ebay_warnings_json FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(kNoRowsMessage));
  // A NULL column is read as an empty array. The new warning goes at the end, after the ones
  // already held.
  std::vector<ebay::api::EbayIssue> warnings = decode_issues_json(row->opt_text("ebay_warnings_json").value_or("[]"));
  warnings.push_back(ebay::api::EbayIssue{"PROMOTION", std::string(message), "Warning"});
  TRY(conn->execute("UPDATE listings SET ebay_warnings_json = ?1, updated_at = ?2 WHERE id = ?3",
                    encode_issues_json(warnings), now_rfc3339(), listing_id));
  TRY(conn->exec("COMMIT"));
  return {};
}

Result<void> record_listing_publish_result(db::Pool& pool, std::string_view listing_id, std::string_view status,
                                           const ebay::api::TradingCallResult& result,
                                           const std::optional<std::vector<std::string>>& image_urls,
                                           std::optional<std::string_view> item_uuid) {
  // One time serves both the posting and the update columns. When the result has no item id, ?2 is
  // NULL and the stored item id, UUID and ad ids stay. With an id, the UUID is replaced by the one
  // passed, even if that is absent. The stored id is trimmed before the comparison: "123 " against
  // "123" keeps the ad ids, "456" clears them, and so does a row that held no id, because IS NOT
  // treats NULL as a different value. The status 'published' also empties the errors and
  // validation labels.
  const std::string now = now_rfc3339();
  // Every SET reads the row as it was: the ad ids are dropped when the item
  // stored differs from the one held before.
  TRY(db::pool_execute(
      pool,
      "UPDATE listings\n"
      "   SET status = ?1,\n"
      "       ebay_item_id = COALESCE(?2, ebay_item_id),\n"
      "       ebay_item_uuid = CASE WHEN ?2 IS NULL THEN ebay_item_uuid ELSE ?9 END,\n"
      "       ebay_promotion_general_ad_id = CASE WHEN ?2 IS NOT NULL AND ?2 IS NOT trim(ebay_item_id, ' ' || "
      "char(9, 10, 13)) THEN NULL ELSE ebay_promotion_general_ad_id END,\n"
      "       ebay_promotion_priority_ad_id = CASE WHEN ?2 IS NOT NULL AND ?2 IS NOT trim(ebay_item_id, ' ' || "
      "char(9, 10, 13)) THEN NULL ELSE ebay_promotion_priority_ad_id END,\n"
      "       ebay_fees_json = ?3,\n"
      "       ebay_warnings_json = ?4,\n"
      "       ebay_errors_json = CASE WHEN ?1 = 'published' THEN '[]' ELSE ?5 END,\n"
      "       ebay_validation_json = CASE WHEN ?1 = 'published' THEN '[]' ELSE ebay_validation_json END,\n"
      "       ebay_last_posted_at = ?6,\n"
      "       ebay_image_urls_json = ?7,\n"
      "       updated_at = ?6\n"
      " WHERE id = ?8",
      status, result.item_id, records::encode_text(result.fees), encode_issues_json(result.warnings),
      encode_issues_json(result.errors), now, image_urls ? records::encode_text(*image_urls) : std::string("[]"),
      listing_id, item_uuid));
  return {};
}

Result<void> record_listing_revise_result(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::TradingCallResult& result,
                                          const std::optional<std::vector<std::string>>& image_urls, bool revised,
                                          std::optional<std::string_view> ended_item_id) {
  const std::string now = now_rfc3339();
  // Absent values are bound as NULL, and COALESCE then keeps what the column holds. Missing image
  // URLs thus leave the stored ones alone here, while recording a publish result replaces them
  // with an empty array.
  std::optional<std::string> urls_json;
  if (image_urls) urls_json = records::encode_text(*image_urls);
  std::optional<std::string> revised_at;
  // The revision time moves only for a revision that took effect; the fees, warnings, errors and
  // `updated_at` are written either way.
  if (revised) revised_at = now;
  // An ended item id does two things at once: it sets the status to 'ended' and is stored as the
  // ended item. Without one, both columns keep their values.
  TRY(db::pool_execute(pool,
                       "UPDATE listings\n"
                       "   SET ebay_fees_json = ?1,\n"
                       "       ebay_warnings_json = ?2,\n"
                       "       ebay_errors_json = ?3,\n"
                       "       ebay_image_urls_json = COALESCE(?4, ebay_image_urls_json),\n"
                       "       ebay_last_revised_at = COALESCE(?5, ebay_last_revised_at),\n"
                       "       status = CASE WHEN ?8 IS NULL THEN status ELSE 'ended' END,\n"
                       "       ebay_ended_item_id = COALESCE(?8, ebay_ended_item_id),\n"
                       "       updated_at = ?6\n"
                       " WHERE id = ?7",
                       records::encode_text(result.fees), encode_issues_json(result.warnings),
                       encode_issues_json(result.errors), urls_json, revised_at, now, listing_id, ended_item_id));
  return {};
}

Result<void> record_listing_end_result(db::Pool& pool, std::string_view listing_id, std::string_view status,
                                       const ebay::api::TradingCallResult& result,
                                       std::optional<std::string_view> ended_item_id) {
  // The status comes from the caller, and the ended item id is replaced only when one is given.
  // Errors and warnings are overwritten, so those of an earlier call don't remain.
  TRY(db::pool_execute(pool,
                       "UPDATE listings SET status = ?1, ebay_errors_json = ?2, ebay_warnings_json = ?3,"
                       " ebay_ended_item_id = COALESCE(?6, ebay_ended_item_id), updated_at = ?4 WHERE id = ?5",
                       status, encode_issues_json(result.errors), encode_issues_json(result.warnings), now_rfc3339(),
                       listing_id, ended_item_id));
  return {};
}

Result<bool> record_listing_item_snapshot(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::EbayItemSnapshot& snapshot, SnapshotStatus status_rule) {
  const std::string snapshot_text = ebay::api::item_snapshot_json_text(snapshot);
  const std::string_view status = ebay::api::listing_status_from_item_snapshot(snapshot);
  // When the status is not to follow the item, it neither changes nor counts as a difference
  // below. The ended item id is still recorded for an item whose snapshot reads as ended.
  const bool follow = status_rule == SnapshotStatus::follow_item;
  const std::string now = now_rfc3339();
  // The row must still hold the snapshot's item id, so a snapshot of an item since replaced
  // changes nothing. It must also differ in status (if followed), snapshot text or ended item id.
  // Storing the same snapshot twice therefore changes no row the second time, and `updated_at` and
  // the verification time stay as they were. The COALESCE and IS NOT forms let a NULL column count
  // as different, where a plain comparison would give NULL and skip the row.
  const auto changed = TRY(db::pool_execute(
      pool,
      "UPDATE listings\n"
      "   SET status = CASE WHEN ?6 THEN ?1 ELSE status END,\n"
      "       ebay_item_snapshot_json = ?2,\n"
      "       ebay_item_snapshot_at = ?3,\n"
      "       ebay_last_verified_at = ?3,\n"
      "       ebay_ended_item_id = CASE WHEN ?1 = 'ended' THEN ?5 ELSE ebay_ended_item_id END,\n"
      "       updated_at = ?3\n"
      " WHERE id = ?4\n"
      "   AND ebay_item_id = ?5\n"
      "   AND ((?6 AND status <> ?1) OR COALESCE(ebay_item_snapshot_json, '') <> ?2\n"
      "        OR (?1 = 'ended' AND ebay_ended_item_id IS NOT ?5))",
      status, snapshot_text, now, listing_id, snapshot.item_id, follow));
  // False covers an unknown listing, another item id and a snapshot that brought nothing new.
  return changed > 0;
}

Result<void> set_general_promotion_ids(db::Pool& pool, std::string_view listing_id,
                                       const std::optional<std::string>& campaign_id,
                                       const std::optional<std::string>& ad_id) {
  // Both ids are written together, so passing only one clears the other; a caller that wants to
  // keep an id must pass it again.
  TRY(db::pool_execute(pool,
                       "UPDATE listings SET ebay_promotion_general_campaign_id = ?1, ebay_promotion_general_ad_id = ?2,"
                       " updated_at = ?3 WHERE id = ?4",
                       campaign_id, ad_id, now_rfc3339(), listing_id));
  return {};
}

Result<void> set_priority_promotion_ids(db::Pool& pool, std::string_view listing_id,
                                        const std::optional<std::string>& campaign_id,
                                        const std::optional<std::string>& ad_id) {
  // Writes the priority campaign's own pair of columns, leaving the general promotion's ids alone;
  // here too an absent id clears its column.
  TRY(db::pool_execute(
      pool,
      "UPDATE listings SET ebay_promotion_priority_campaign_id = ?1, ebay_promotion_priority_ad_id = ?2,"
      " updated_at = ?3 WHERE id = ?4",
      campaign_id, ad_id, now_rfc3339(), listing_id));
  return {};
}

Result<bool> claim_listing_for_publishing(db::Pool& pool, std::string_view listing_id,
                                          std::string_view process_tag, std::string_view process_mark) {
  // An empty mark is stored as NULL rather than as empty text.
  const std::optional<std::string> mark =
      process_mark.empty() ? std::nullopt : std::optional<std::string>(process_mark);
  return TRY(db::run_write_with_retry([&] {
    // Taken inside the retried function, so a claim that had to wait carries the time of the
    // attempt that succeeded.
    const std::string now = now_rfc3339();
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<bool> {
      // The status test and the change are one statement, so two processes can't both claim a
      // listing: the first moves 'queued' to 'publishing', and the second then matches no row and
      // gets false.
      const std::int64_t changed = TRY(conn.execute(
          "UPDATE listings SET status = 'publishing', updated_at = ?1"
          " WHERE id = ?2 AND status IN ('publish_staged', 'queued')",
          now, listing_id));
      if (changed == 0) return false;
      // A listing has at most one claim row, so a claim left from an earlier run is overwritten
      // with the new process and time. Writing it in the same transaction as the status ties
      // 'publishing' to a record of who holds it.
      TRY(conn.execute("INSERT INTO publish_claims (listing_id, process_tag, claimed_at, process_mark)"
                       " VALUES (?1, ?2, ?3, ?4)"
                       " ON CONFLICT(listing_id) DO UPDATE SET process_tag = excluded.process_tag,"
                       " claimed_at = excluded.claimed_at, process_mark = excluded.process_mark",
                       listing_id, process_tag, now, mark));
      return true;
    });
  }));
}

Result<void> record_listing_validation_failure(db::Pool& pool, std::string_view listing_id,
                                               const std::vector<ebay::api::EbayIssue>& issues,
                                               const std::vector<std::string>& labels) {
  // Warnings are emptied because they belong to an earlier call. The labels go to their own column
  // beside the errors, where a later result with status 'published' clears them.
  TRY(db::pool_execute(pool,
                       "UPDATE listings SET status = 'error', ebay_errors_json = ?1, ebay_warnings_json = ?2,"
                       " ebay_validation_json = ?3, updated_at = ?4 WHERE id = ?5",
                       encode_issues_json(issues), std::string("[]"), records::encode_text(labels), now_rfc3339(),
                       listing_id));
  return {};
}

Result<void> record_listing_verify_result(db::Pool& pool, std::string_view listing_id,
                                          const ebay::api::TradingCallResult& result) {
  const std::string now = now_rfc3339();
  // The status and validation labels are left alone: a verification replaces the errors, warnings
  // and fees, and moves the verification time even when the call reported errors.
  TRY(db::pool_execute(pool,
                       "UPDATE listings SET ebay_errors_json = ?1, ebay_warnings_json = ?2, ebay_fees_json = ?3,"
                       " ebay_last_verified_at = ?4, updated_at = ?4 WHERE id = ?5",
                       encode_issues_json(result.errors), encode_issues_json(result.warnings),
                       records::encode_text(result.fees), now, listing_id));
  return {};
}

}  // namespace kerbonix::listings
