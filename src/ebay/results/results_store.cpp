/*
 * Loads a listing's stored eBay results with their revisions, and commits new or cleared results
 * through the source pipeline. The commit supplies a callback that may merge the stored match,
 * then updates the listing row and the match override on the connection it is given. The outcome
 * is an error, a superseded marker, or the new revisions with the payload as written. Callers must
 * hold the listing write lock before committing, since the commit is declared to run under it.
 */
#include "ebay/results/results_store.hpp"

#include <utility>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "ebay/results/match_helpers.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::ebay::results {

namespace sp = sources::pipeline;

// The status is not read from the database: the caller's value is passed through beside the stored
// payload and revisions.
Result<EbayResultsSourceState> load_ebay_results_source_state(db::Pool& pool, std::string_view listing_id,
                                                              sp::SourceFinalizeStatus status) {
  auto loaded = sp::load_listing_source_column(pool, listing_id, SourceId::ebay, sp::SourceSummaryColumn::ebay_results);
  // The eBay results commands answer a missing listing as every listing command does.
  if (!loaded && loaded.error().kind == ErrorKind::not_found) {
    return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  }
  const sp::ListingSourceColumnState stored = TRY(std::move(loaded));
  EbayResultsSourceState state;
  // Unreadable stored results count as none: the listing reads as never searched.
  state.payload = ebay_results_payload_or_empty(api::parse_optional_ebay_results_payload(stored.text));
  state.material_revision = stored.revisions.material_revision;
  state.projection_revision = stored.revisions.projection_revision;
  state.authority_revision = stored.revisions.authority_revision;
  state.based_on_material_revision = stored.revisions.based_on_material_revision;
  state.status = status;
  return state;
}

// The empty payload is built with the current time, so two calls without a payload need not give
// equal results.
api::EbayResultsPayload ebay_results_payload_or_empty(std::optional<api::EbayResultsPayload> payload) {
  if (payload) return std::move(*payload);
  return api::empty_ebay_results_payload(now_rfc3339());
}

EbayResultsCommitOutcome commit_ebay_results_json(const AppState& state, platform::AppHandle& app,
                                                  EbayResultsCommitRequest request) {
  auto listing_id = ListingId::read(request.listing_id);
  if (!listing_id) return listing_id.error();

  // The payload as the last attempt wrote it; each attempt starts again from
  // the request's payload, so a retried write carries the match read then.
  std::optional<api::EbayResultsPayload> written;
  // The callback set below captures the request, the listing id and `written` by reference, so the
  // commit has to run before this function returns. The snapshot and options are moved out of the
  // request, but its payload must stay intact for further attempts.
  sp::MaterialCommit commit;
  commit.listing_id = *listing_id;
  commit.source = SourceId::ebay;
  commit.lane = SourceMaterialLane::results();
  commit.token = request.material_token;
  commit.authority_token = request.authority_token;
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  commit.snapshot = std::move(request.snapshot);
  commit.options = std::move(request.options);
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot& snapshot) -> db::DbResult<void> {
    std::optional<api::EbayResultsPayload> payload = request.payload;
    if (request.preserve_match) {
      // A match applied while the search ran is the user's newer choice: the
      // fresh results keep it, with its details and fields.
      auto stored = TRY(conn.query_one("SELECT ebay_results_json FROM listings WHERE id = ?1", *listing_id));
      std::optional<api::EbayResultsPayload> stored_payload;
      if (stored) stored_payload = api::parse_optional_ebay_results_payload((*stored).opt_text(0));
      if (payload) {
        if (stored_payload) carry_over_ebay_match(*payload, *stored_payload);
        // The snapshot is derived again after the merge, so its selections and evidence agree with
        // the payload about to be stored. Without `preserve_match`, the snapshot from the request
        // is used unchanged.
        snapshot = build_ebay_results_snapshot(*payload, sp::SourceSelectionUseOrigin::observed);
      }
    }
    // A request without a payload clears the results: both values stay empty and are written as
    // NULL. The listing's own `updated_at` differs, as COALESCE keeps the old time when none is
    // given.
    std::optional<std::string> text;
    std::optional<std::string> updated_at;
    if (payload) {
      text = api::serialize_ebay_results_payload(*payload);
      updated_at = payload->updated_at;
    }
    const std::int64_t changed = TRY(conn.execute(
        "UPDATE listings\n         SET ebay_results_json = ?1,\n             ebay_results_updated_at = ?2,\n"
        "             updated_at = COALESCE(?3, updated_at)\n         WHERE id = ?4",
        text, updated_at, request.listing_updated_at, *listing_id));
    // Zero changed rows means the listing is gone, which must fail here before the override is
    // written.
    TRY_VOID(sp::require_listing_row_changed(changed, services::kListingNotFound));
    TRY_VOID(sp::set_source_match_override(conn, listing_id->view(), SourceId::ebay, request.override_changes));
    // Set last, after the text and time were taken from the payload and both writes succeeded,
    // because the move empties the local copy.
    written = std::move(payload);
    return {};
  };

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return sp::to_error(std::move(committed.error()));
  // A superseded commit is not an error, and `written` is dropped here so that the caller does not
  // take it for the stored payload.
  if (committed->superseded) return EbayResultsSuperseded{};
  return EbayResultsCommitted{.revisions = committed->revisions, .payload = std::move(written)};
}

}  // namespace kerbonix::ebay::results
