/*
 * Moves a listing's Discogs results between the listings table and the source pipeline's state.
 * The loaders share one read that pairs a column's text with its revisions, then turn that text
 * into a projection, falling back to an idle summary. The stores that take override changes apply
 * them before touching the listing row, and the two lot entry stores read the lot array, change
 * one entry and write the whole array back. A last check compares the stored analysis with the lot
 * input a caller worked from.
 */
#include "sources/discogs/discogs_listing_store.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::sources::discogs {

namespace sp = sources::pipeline;

namespace listing_store_detail {

constexpr std::string_view kReadLotSql = "SELECT discogs_lot_json FROM listings WHERE id = ?1";

// Shared by the three lot stores, which must bind in this order: lot array, summary, time, listing
// id. The first three are all texts, so a swap would compile and fill the wrong columns.
constexpr std::string_view kWriteLotSql =
    "UPDATE listings\n"
    "   SET discogs_lot_json = ?1,\n"
    "       discogs_summary_json = ?2,\n"
    "       updated_at = ?3\n"
    " WHERE id = ?4";

// The stored column text with the revisions; "Listing not found. Refresh the list." without a row.
Result<std::pair<std::optional<std::string>, DiscogsSourceState>> read_state(db::Pool& pool,
                                                                              std::string_view listing_id,
                                                                              sp::SourceSummaryColumn column,
                                                                              sp::SourceFinalizeStatus status) {
  // Text and revisions come from one load, so the projection built from the text is described by
  // the revisions returned with it.
  sp::ListingSourceColumnState stored =
      TRY(sp::load_listing_source_column(pool, listing_id, SourceId::discogs, column));
  DiscogsSourceState state;
  state.material_revision = stored.revisions.material_revision;
  state.projection_revision = stored.revisions.projection_revision;
  state.authority_revision = stored.revisions.authority_revision;
  state.based_on_material_revision = stored.revisions.based_on_material_revision;
  state.response.status = status;
  // The response repeats the projection revision because load_discogs_lot_projection hands out the
  // response without the state around it.
  state.response.projection_revision = state.projection_revision;
  return std::pair{std::move(stored.text), std::move(state)};
}

// The stored discogs_lot_json; NULL when the row is gone.
db::DbResult<std::optional<std::string>> read_lot_text(db::Connection& conn, std::string_view listing_id) {
  auto row = TRY(conn.query_one(kReadLotSql, listing_id));
  // A missing row and a NULL column both come out as an absent text, so the entry stores can't
  // tell them apart; for a missing row their later UPDATE matches nothing.
  if (!row) return std::optional<std::string>{};
  return row->opt_text(0);
}

}  // namespace listing_store_detail

Json idle_discogs_summary() {
  Json summary = Json::object();
  summary["status"] = "idle";
  return summary;
}

// The values are matched by position and all four have the same type, so a changed order here
// would compile and mix up the revisions.
sp::SourceResultRevisions discogs_state_revisions(const DiscogsSourceState& state) {
  return {state.material_revision, state.projection_revision, state.authority_revision,
          state.based_on_material_revision};
}

Result<DiscogsSourceState> load_discogs_source_state(db::Pool& pool, std::string_view listing_id,
                                                     sp::SourceFinalizeStatus status) {
  auto [text, state] =
      TRY(listing_store_detail::read_state(pool, listing_id, sp::SourceSummaryColumn::discogs_summary, status));
  // Any readable JSON is the summary as stored; unreadable text reads as idle.
  state.response.projection = parse_optional_json_value(text).value_or(idle_discogs_summary());
  return state;
}

Result<DiscogsSourceState> load_discogs_lot_source_state(db::Pool& pool, std::string_view listing_id,
                                                         std::int64_t lot_index, sp::SourceFinalizeStatus status) {
  auto [text, state] =
      TRY(listing_store_detail::read_state(pool, listing_id, sp::SourceSummaryColumn::discogs_lot, status));
  // Each step may come up empty and the last one falls back: with entries for indexes 0 and 1
  // stored, asking for 2 finds no entry, so no summary, and gives idle.
  state.response.projection = lot_entry_summary(lot_entry_for_index(parse_optional_json_list(text), lot_index))
                                  .value_or(idle_discogs_summary());
  return state;
}

Result<sp::SourceProjectionResponse> load_discogs_lot_projection(const AppState& state, std::string_view listing_id,
                                                                 std::int64_t lot_index,
                                                                 sp::SourceFinalizeStatus status) {
  // `state.db` is dereferenced without a check, so the app state must already have its database.
  auto loaded = TRY(load_discogs_lot_source_state(*state.db, listing_id, lot_index, status));
  // A member of a local is not moved on return by itself; without std::move the projection JSON
  // would be copied.
  return std::move(loaded.response);
}

db::DbResult<void> write_discogs_source_json(db::Connection& conn, std::string_view listing_id,
                                             const std::optional<std::string>& raw,
                                             const std::optional<std::string>& match,
                                             const std::optional<std::string>& summary, std::string_view updated_at,
                                             const std::vector<sp::SourceMatchOverrideMutation>& override_changes) {
  // The override goes first so that its failure returns before the listing row is touched.
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::discogs, override_changes));
  TRY(conn.execute("UPDATE listings\n"
                   "   SET discogs_raw_json = ?1,\n"
                   "       discogs_match_json = ?2,\n"
                   "       discogs_summary_json = ?3,\n"
                   "       updated_at = ?4\n"
                   " WHERE id = ?5",
                   raw, match, summary, updated_at, listing_id));
  return {};
}

db::DbResult<void> write_discogs_match_json(db::Connection& conn, std::string_view listing_id,
                                            const std::optional<std::string>& match,
                                            const std::optional<std::string>& summary, std::string_view updated_at,
                                            const std::vector<sp::SourceMatchOverrideMutation>& override_changes) {
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::discogs, override_changes));
  // Unlike write_discogs_source_json, this leaves discogs_raw_json out of the SET list, so a new
  // match can be stored without the raw documents at hand.
  TRY(conn.execute("UPDATE listings\n"
                   "   SET discogs_match_json = ?1,\n"
                   "       discogs_summary_json = ?2,\n"
                   "       updated_at = ?3\n"
                   " WHERE id = ?4",
                   match, summary, updated_at, listing_id));
  return {};
}

db::DbResult<void> write_discogs_lot_json(db::Connection& conn, std::string_view listing_id,
                                          std::string_view lot_json, const std::optional<std::string>& summary,
                                          std::string_view updated_at,
                                          const std::vector<sp::SourceMatchOverrideMutation>& override_changes) {
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::discogs, override_changes));
  // Replaces the whole array with the caller's text without reading the stored one, so entries
  // missing from `lot_json` are gone.
  TRY(conn.execute(listing_store_detail::kWriteLotSql, lot_json, summary, updated_at, listing_id));
  return {};
}

// `summary` goes into the lot entry and `summary_text` into the listing's own summary column.
// Neither is derived from the other, and an absent `summary_text` sets that column to NULL.
db::DbResult<void> write_discogs_lot_entry_match(db::Connection& conn, std::string_view listing_id,
                                                 std::int64_t lot_index, const Json& summary,
                                                 const std::optional<Json>& raw,
                                                 const std::optional<std::string>& summary_text,
                                                 std::string_view updated_at,
                                                 const std::vector<sp::SourceMatchOverrideMutation>& override_changes) {
  TRY_VOID(sp::set_source_match_override(conn, listing_id, SourceId::discogs, override_changes));
  // Read on the caller's connection, inside its write transaction, so no other writer can change
  // the array between this read and the UPDATE below.
  const std::optional<std::string> stored = TRY(listing_store_detail::read_lot_text(conn, listing_id));
  // The stored entry keeps every member the lookup gave it (its KerboAI input
  // among them); only the summary, and the raw documents when given, change.
  std::optional<Json> found = lot_entry_for_index(parse_optional_json_list(stored), lot_index);
  Json entry = Json::object();
  if (found) {
    entry = std::move(*found);
  } else {
    // A new entry needs its index to be found again by lot_entry_for_index. For lot 1 with just
    // lot 0 stored, it starts as {"index":1} and then gains its summary.
    entry["index"] = lot_index;
  }
  entry["summary"] = summary;
  // Without `raw`, an existing entry keeps its old documents and a new one has no "raw" member at
  // all.
  if (raw) entry["raw"] = *raw;
  const std::string lot_json = upsert_discogs_lot_entry(stored, records::normalized_json(entry));
  TRY(conn.execute(listing_store_detail::kWriteLotSql, lot_json, summary_text, updated_at, listing_id));
  return {};
}

// There is no index argument: the entry must carry its own "index", which decides the stored entry
// it replaces.
db::DbResult<void> write_discogs_lot_entry(db::Connection& conn, std::string_view listing_id, const Json& entry,
                                           const std::optional<std::string>& summary_text,
                                           std::string_view updated_at) {
  // The stored array is needed even though the entry is replaced whole, because the UPDATE writes
  // the full column and the other lots' entries must be carried over.
  const std::optional<std::string> stored = TRY(listing_store_detail::read_lot_text(conn, listing_id));
  const std::string lot_json = upsert_discogs_lot_entry(stored, records::normalized_json(entry));
  TRY(conn.execute(listing_store_detail::kWriteLotSql, lot_json, summary_text, updated_at, listing_id));
  return {};
}

db::DbResult<bool> discogs_lot_input_still_current(db::Connection& conn, std::string_view listing_id,
                                                   std::int64_t lot_index, const Json& expected) {
  // Must come before the cast below: -1 as a 64-bit std::size_t would be 18446744073709551615. It
  // also spares the query.
  if (lot_index < 0) return false;
  auto row = TRY(conn.query_one("SELECT ai_raw_json FROM listings WHERE id = ?1", listing_id));
  if (!row) return false;
  // A NULL analysis is passed on as an absent text, and the comparison answers false for it.
  return kerboai_lot_input_matches(row->opt_text(0), static_cast<std::size_t>(lot_index), expected);
}

}  // namespace kerbonix::sources::discogs
