#pragma once
// The stored source results of a listing: the material of each (listing,
// source) pair in listing_source_results, its selection authority in
// listing_source_selection_authority, the revision counters of both, the event
// log, and the match overrides that the automation reset clears. Every SQL
// statement on these tables lives here.
//
// Operations that take a connection run inside the caller's write transaction
// (BEGIN IMMEDIATE) and neither begin, commit nor roll back; on failure the
// caller rolls back. Their errors keep SQLite's code, so a locked database is
// retried by db::run_write_with_retry.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// ---- reading ----

// The effective snapshot of a stored pair: the material read as a snapshot
// and, when there is an authority text, that authority reconciled to the
// material revision (with `based_on_material_revision`, or the material
// revision itself when absent) and merged in. Fails with the invalid-snapshot
// or invalid-authority message naming the listing and source.
Result<SourceResultSnapshot> effective_source_snapshot(std::string_view listing_id, std::string_view source_id,
                                                       std::string_view snapshot_json,
                                                       std::int64_t material_revision,
                                                       const std::optional<std::string>& authority_json,
                                                       std::optional<std::int64_t> based_on_material_revision);
// The same as a JSON value (objects by ascending key).
Result<Json> effective_source_snapshot_value(std::string_view listing_id, std::string_view source_id,
                                             std::string_view snapshot_json, std::int64_t material_revision,
                                             const std::optional<std::string>& authority_json,
                                             std::optional<std::int64_t> based_on_material_revision);

// The stored state of one pair, or none when it has no material row.
db::DbResult<std::optional<SourceResultStateRow>> fetch_source_result_state(db::Connection& conn,
                                                                            std::string_view listing_id,
                                                                            SourceId source);
// The same on a connection of its own from the pool.
db::DbResult<std::optional<SourceResultStateRow>> load_source_result_state(db::Pool& pool,
                                                                           std::string_view listing_id,
                                                                           SourceId source);

// The snapshot of a fetched state as a record (the state's snapshot decoded).
// The listing columns the sources keep their own summaries in.
enum class SourceSummaryColumn { ebay_results, discogs_summary, discogs_lot, bestbuy_summary, wikidata_summary, wikipedia_summary };

struct ListingSourceColumnState {
  std::optional<std::string> text;  // the column as stored; none for NULL
  SourceResultRevisions revisions;
};

// One listing's summary column with the (listing, source) revisions, each 0
// without its row; the based-on revision falls back to the material revision.
// Fails with "Listing not found. Refresh the list." when the listing has no row.
Result<ListingSourceColumnState> load_listing_source_column(db::Pool& pool, std::string_view listing_id,
                                                            SourceId source, SourceSummaryColumn column);

// One listing's summary column alone, none for NULL; the same failure without
// a row. Every source command reads its stored summary through it.
Result<std::optional<std::string>> read_listing_source_column(db::Pool& pool, std::string_view listing_id,
                                                              SourceSummaryColumn column);

Result<SourceResultSnapshot> decode_state_snapshot(const SourceResultStateRow& state);

// The source texts of a listing's stored results in ascending text order.
db::DbResult<std::vector<std::string>> list_listing_source_ids(db::Connection& conn, std::string_view listing_id);

// Every stored (listing id, source text) pair, by listing then source text.
db::DbResult<std::vector<std::pair<std::string, std::string>>> list_all_source_result_pairs(db::Connection& conn);

// The listings with a stored result under exactly this source text, ascending.
db::DbResult<std::vector<std::string>> list_source_result_listing_ids(db::Connection& conn,
                                                                      std::string_view stored_source_id);

// The projection revision of each of the listing's stored results as one JSON
// object text, source text to revision ("{}" without results).
db::DbResult<std::optional<std::string>> read_source_projection_revisions_json(db::Connection& conn,
                                                                                std::string_view listing_id);

// The listing's match override rows (listing_id, source_id, candidate_key,
// action, created_at, updated_at), the latest update first; the caller reads
// each row and decides what to do with one it can't read.
db::DbResult<std::vector<db::Row>> query_listing_source_match_overrides(db::Connection& conn,
                                                                        std::string_view listing_id);

// One source's revision counters as a committed batch leaves them: the
// authority revision 0 and the based-on revision equal to the material one
// when the pair has no authority row yet.
struct SourceRevisionState {
  std::string source_id;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
  friend auto operator<=>(const SourceRevisionState&, const SourceRevisionState&) = default;
};

// Every stored source of the listing with its counters, by source text.
db::DbResult<std::vector<SourceRevisionState>> read_listing_source_revisions(db::Connection& conn,
                                                                             std::string_view listing_id);

// ---- material ----

// What counts as material, as one comparable text: the query source, the
// evidence as an unordered set (cached and scored copies of a result alike)
// and, without evidence, the summary's fields. "invalid:" + the text when it
// is not JSON.
std::string canonical_source_material_json(std::string_view snapshot_json);
// Every element in canonical form, the array sorted by the elements' text.
Json canonicalize_material_evidence(Json evidence);

// Stores a new snapshot: splits its selections off, raises the material
// revision only when the canonical material changed, and raises the
// projection revision. With `save_authority` the split authority is saved
// (written when it differs or the material moved on); without, a pair gets
// its first authority and an existing one is left as it is.
// `replace_unreadable_authority` (with `save_authority`) is for a finalize over
// a row the reader rejects: it acts as a first finalize, so a stored authority
// that does not decode is replaced at the next revision instead of refusing.
db::DbResult<SourceResultRevisions> commit_source_result_material(db::Connection& conn, std::string_view listing_id,
                                                                  SourceId source,
                                                                  const SourceResultSnapshot& snapshot,
                                                                  bool save_authority,
                                                                  bool replace_unreadable_authority = false);

// ---- selection authority ----

// Writes the authority with the next revision when it differs from the stored
// one or was based on older material; otherwise writes nothing. A stored
// authority that does not decode is never overwritten: the save fails, unless
// `replace_unreadable` says this write replaces it.
db::DbResult<SourceResultRevisions> save_source_selection_authority(db::Connection& conn,
                                                                    std::string_view listing_id, SourceId source,
                                                                    const SourceSelectionAuthority& authority,
                                                                    std::string_view timestamp,
                                                                    bool replace_unreadable = false);
// Saves, then raises the projection revision whether or not the save wrote.
db::DbResult<SourceResultRevisions> commit_source_selection_authority(db::Connection& conn,
                                                                      std::string_view listing_id, SourceId source,
                                                                      const SourceSelectionAuthority& authority,
                                                                      std::string_view timestamp);

// Raises the authority revision of a pair alone, so that writers holding the
// old revision see their expectation fail. None when the pair has no authority.
db::DbResult<std::optional<std::int64_t>> raise_source_authority_revision(db::Connection& conn,
                                                                          std::string_view listing_id,
                                                                          SourceId source);
// The projection revision of a pair, none without a material row.
db::DbResult<std::optional<std::int64_t>> read_source_projection_revision(db::Connection& conn,
                                                                          std::string_view listing_id,
                                                                          SourceId source);

// ---- refreshing a listing's authorities ----

// Takes out of a snapshot the automatic selections that the active score
// cohort no longer authorises; true when it changed the snapshot.
using SelectionDrop = std::function<bool(SourceResultSnapshot&)>;

// For every stored source of the listing, in source-text order: drops the
// selections `drop` takes out and commits the changed authority (the
// projection revision advances even when the authority is found unchanged).
// Answers (stored source text, new projection revision) per committed source.
// The caller loads the cohort and passes its drop; the material is never
// written.
db::DbResult<std::vector<std::pair<std::string, std::int64_t>>> refresh_listing_source_authorities(
    db::Connection& conn, std::string_view listing_id, std::string_view timestamp, const SelectionDrop& drop);

// ---- match overrides ----

// Deletes the listing's "cleared" and "auto_cleared" overrides of a source.
db::DbResult<std::int64_t> delete_cleared_source_match_overrides(db::Connection& conn, std::string_view listing_id,
                                                                 SourceId source);

// ---- event log ----

// Appends one event; its id is a random UUID v4 as 32 lower-case hex digits.
db::DbResult<ListingSourceEvent> insert_listing_source_event(db::Connection& conn, std::string_view listing_id,
                                                             SourceId source, std::string_view event_type,
                                                             const std::optional<std::string>& run_id,
                                                             const Json& payload);

// ---- messages ----

std::string invalid_snapshot_message(std::string_view listing_id, std::string_view source_id,
                                     std::string_view reason);
std::string invalid_authority_message(std::string_view listing_id, std::string_view source_id,
                                      std::string_view reason);
std::string missing_material_message(std::string_view listing_id, std::string_view source_id);

}  // namespace kerbonix::sources::pipeline
