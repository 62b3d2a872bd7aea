#pragma once
// A listing's Best Buy columns (bestbuy_raw_json, bestbuy_match_json,
// bestbuy_summary_json, bestbuy_updated_at) and their state with the
// (listing, bestbuy) source revisions.
//
// The loader takes a pooled connection of its own and may run at any time.
// The stores run on the caller's write transaction (BEGIN IMMEDIATE), while the
// caller holds the listing write lock and its source-pipeline token or lock on
// (listing, bestbuy); they never begin, commit or roll back, and on failure the
// caller drops the transaction, so the override change and the column update
// land together or not at all. A store does not look at how many rows its
// UPDATE changed: an unknown listing id changes nothing. Errors keep SQLite's
// code, so a locked database is retried by db::run_write_with_retry.
//
// Each store writes the caller's `updated_at` (RFC 3339, UTC) to both
// bestbuy_updated_at and the listing's updated_at. An absent text is stored as
// NULL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::bestbuy {

struct BestBuySummary;

// What the loader answers when the listing row is gone.

// The summary of a listing without readable Best Buy material: status "idle",
// no match, fields or notes; its text is
// {"status":"idle","match_info":null,"fields":null,"notes":null}.
BestBuySummary idle_bestbuy_summary();

// A listing's stored Best Buy summary with the (listing, bestbuy) revisions:
// 0 without a listing_source_results row or authority row; the based-on
// revision is the authority row's, else the material revision, else 0. The
// response carries the summary read (as the record's JSON value) as
// projection, the projection revision and the status the caller asked for.
struct BestBuySourceState {
  pipeline::SourceProjectionResponse response;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
};

// The revisions as the source pipeline records them.
pipeline::SourceResultRevisions bestbuy_state_revisions(const BestBuySourceState& state);

// bestbuy_summary_json read as a BestBuySummary; NULL or text that does not
// read as one gives the idle summary. "Listing not found. Refresh the list." without a listing
// row, even when source-pipeline rows for the id remain.
Result<BestBuySourceState> load_bestbuy_source_state(db::Pool& pool, std::string_view listing_id,
                                                     pipeline::SourceFinalizeStatus status);

// ---- stores (on the caller's write transaction) ----

// The lookup's write: the stored summary, when it reads as one, hands its
// chosen products and fields on to `summary` (which then has status
// "matched"); then the raw answer, the match text of the (carried-over) match
// ("null" without one), the summary text and the timestamps are written. A
// stored summary that does not read is no failure: `summary` is written as is.
db::DbResult<void> write_bestbuy_lookup_json(db::Connection& conn, std::string_view listing_id,
                                             BestBuySummary summary, const std::optional<std::string>& raw,
                                             std::string_view updated_at);

// The apply's write: the override changes go unchanged to
// set_source_match_override for (listing, bestbuy) first (when that fails
// nothing else runs); then raw, match and summary texts and the timestamps.
db::DbResult<void> write_bestbuy_source_json(
    db::Connection& conn, std::string_view listing_id,
    const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes, const std::optional<std::string>& raw,
    const std::optional<std::string>& match, const std::optional<std::string>& summary, std::string_view updated_at);

// The clear's write: the override changes first as above; then the match and
// summary texts and the timestamps. bestbuy_raw_json stays as stored.
db::DbResult<void> write_bestbuy_match_json(
    db::Connection& conn, std::string_view listing_id,
    const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes,
    const std::optional<std::string>& match, const std::optional<std::string>& summary, std::string_view updated_at);

}  // namespace kerbonix::sources::bestbuy
