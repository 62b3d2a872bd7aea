#pragma once
// A listing's Discogs columns (discogs_raw_json, discogs_match_json,
// discogs_summary_json, discogs_lot_json) and their state with the
// (listing, discogs) source revisions.
//
// The loaders take a pooled connection of their own and may run at any time.
// The stores run on the caller's write transaction (BEGIN IMMEDIATE), while the
// caller holds the listing write lock and its source-pipeline lock on
// (listing, discogs); they never begin, commit or roll back, and on failure the
// caller drops the transaction, so the override change and the column update
// land together or not at all. A store does not look at how many rows its
// UPDATE changed: an unknown listing id changes nothing. Errors keep SQLite's
// code, so a locked database is retried by db::run_write_with_retry.
//
// Every text written is compact JSON with object members in ascending order:
// the stores write the lot arrays so, and callers make the texts they pass
// with common::canonical_json_string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::sources::discogs {

// What a loader answers when the listing row is gone.

// The summary a listing (or lot item) without readable Discogs material has:
// {"status":"idle"}.
Json idle_discogs_summary();

// A listing's stored Discogs summary (or one lot item's) with the (listing,
// discogs) revisions: 0 without a listing_source_results row or authority
// row; the based-on revision is the authority row's, else the material
// revision, else 0. The response carries the summary read as projection, the
// projection revision and the status the caller asked for.
struct DiscogsSourceState {
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
  pipeline::SourceProjectionResponse response;
};

// The revisions as the source pipeline records them.
pipeline::SourceResultRevisions discogs_state_revisions(const DiscogsSourceState& state);

// discogs_summary_json parsed as JSON, whatever its type, as the projection;
// NULL or unreadable text gives the idle summary. "Listing not found. Refresh the list." without
// a row.
Result<DiscogsSourceState> load_discogs_source_state(db::Pool& pool, std::string_view listing_id,
                                                     pipeline::SourceFinalizeStatus status);

// A copy of the "summary" of the first discogs_lot_json entry whose "index" is
// the integer `lot_index` as the projection; the idle summary for a NULL or
// non-array column, no such entry or an entry without "summary". "Listing not
// found." without a row.
Result<DiscogsSourceState> load_discogs_lot_source_state(db::Pool& pool, std::string_view listing_id,
                                                         std::int64_t lot_index,
                                                         pipeline::SourceFinalizeStatus status);

// load_discogs_lot_source_state on the app's database, its response only.
Result<pipeline::SourceProjectionResponse> load_discogs_lot_projection(const AppState& state,
                                                                       std::string_view listing_id,
                                                                       std::int64_t lot_index,
                                                                       pipeline::SourceFinalizeStatus status);

// ---- stores (on the caller's write transaction) ----
//
// The stores that take override changes first pass them unchanged to
// set_source_match_override for (listing, discogs); when that fails nothing
// else runs. Each writes the caller's `updated_at` (RFC 3339, UTC) to the
// listing's updated_at.

// Sets discogs_raw_json, discogs_match_json and discogs_summary_json (NULL for
// an absent text).
db::DbResult<void> write_discogs_source_json(
    db::Connection& conn, std::string_view listing_id, const std::optional<std::string>& raw,
    const std::optional<std::string>& match, const std::optional<std::string>& summary,
    std::string_view updated_at, const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes);

// Sets discogs_match_json and discogs_summary_json; the raw documents stay.
db::DbResult<void> write_discogs_match_json(
    db::Connection& conn, std::string_view listing_id, const std::optional<std::string>& match,
    const std::optional<std::string>& summary, std::string_view updated_at,
    const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes);

// Sets discogs_lot_json to `lot_json` and discogs_summary_json to `summary`.
db::DbResult<void> write_discogs_lot_json(db::Connection& conn, std::string_view listing_id,
                                          std::string_view lot_json, const std::optional<std::string>& summary,
                                          std::string_view updated_at,
                                          const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes);

// Updates the lot entry of `lot_index`: a copy of the stored entry (every
// member kept) or, without one, {"index": lot_index}; its "summary" becomes
// `summary`, its "raw" becomes `raw` when given (else stays as stored). The
// entry is upserted into the stored array (an unreadable array counts as
// empty) and written with `summary_text` as discogs_summary_json.
db::DbResult<void> write_discogs_lot_entry_match(
    db::Connection& conn, std::string_view listing_id, std::int64_t lot_index, const Json& summary,
    const std::optional<Json>& raw, const std::optional<std::string>& summary_text, std::string_view updated_at,
    const std::vector<pipeline::SourceMatchOverrideMutation>& override_changes);

// Upserts `entry` whole (nothing of the stored entry with its index survives)
// and writes the array with `summary_text` as discogs_summary_json. No
// override change.
db::DbResult<void> write_discogs_lot_entry(db::Connection& conn, std::string_view listing_id, const Json& entry,
                                           const std::optional<std::string>& summary_text,
                                           std::string_view updated_at);

// The listing's stored KerboAI analysis still holds `expected` as the lot item
// at `lot_index`: false without a row, with a NULL or unreadable analysis, an
// unsuccessful one, a missing item or a negative index.
db::DbResult<bool> discogs_lot_input_still_current(db::Connection& conn, std::string_view listing_id,
                                                   std::int64_t lot_index, const Json& expected);

}  // namespace kerbonix::sources::discogs
