/*
 * Clears Discogs matches for a whole listing or one lot item in three stages: claim and lock, work
 * out the keys, commit. The keys come from the stored selections merged with those found in the
 * stored summary, narrowed to the requested candidate if there is one. One of two builders then
 * prepares a ClearWrite without touching the database, and the pipeline's commit call receives it
 * together with the keys. The claim is taken before the locks, and the columns are read after
 * them, so the plan rests on data read under the listing's write lock.
 */
#include "sources/discogs/clear_match.hpp"

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/canonical_json.hpp"
#include "core/clock.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/discogs_listing_store.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/source_result_helpers.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_clear.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::discogs {

namespace sp = sources::pipeline;

namespace discogs_clear_detail {

// The two listing columns a clear starts from. An empty optional means the column is NULL, which
// is different from a missing listing: that fails in read_stored_columns.
struct StoredColumns {
  std::optional<std::string> summary_json;
  std::optional<std::string> lot_json;
};

Result<StoredColumns> read_stored_columns(db::Pool& pool, const ListingId& listing_id) {
  auto conn = TRY(pool.acquire());
  auto row = TRY(conn->query_one("SELECT discogs_summary_json, discogs_lot_json FROM listings WHERE id = ?1",
                                 listing_id));
  // No row means the listing id is unknown, so the clear ends here with not_found instead of
  // treating the listing as one without matches.
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  StoredColumns columns;
  columns.summary_json = TRY(row->nullable_text("discogs_summary_json"));
  columns.lot_json = TRY(row->nullable_text("discogs_lot_json"));
  return columns;
}

// The scope a clear claims and answers with.
SourceResultPartition clear_scope(std::optional<std::int64_t> lot_index, const std::optional<std::string>& key) {
  // Four scopes come from two optionals. Lot index 3 with a key claims that candidate of item 3,
  // index 3 alone claims the item, a key alone claims the candidate on the listing, and neither
  // claims the listing's results.
  if (lot_index) {
    return key ? SourceResultPartition::discogs_lot_candidate(*lot_index, *key)
               : SourceResultPartition::discogs_lot(*lot_index);
  }
  return key ? SourceResultPartition::candidate(*key) : SourceResultPartition::results();
}

// Where a lot item's entry sits in the stored array: the first element whose
// "index" is the integer `lot_index` (never negative here).
std::optional<std::size_t> lot_entry_position(const std::vector<Json>& entries, std::int64_t lot_index) {
  // Each element is offered as a span of length one, so the shared lookup decides what counts as a
  // match while this loop supplies the position. The caller needs the position, not a pointer,
  // because the vector is moved before the entry is edited.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (find_json_entry_by_index(std::span(&entries[i], 1), lot_index)) return i;
  }
  return std::nullopt;
}

// The cleared keys of one lot item without its "lot:<index>:" prefix.
std::vector<std::string> item_keys(const std::set<std::string>& cleared, std::int64_t lot_index) {
  // The prefix ends in a colon, which keeps item 1 apart from item 12. For lot_index 2,
  // "lot:2:abc" gives "abc", while "lot:12:abc" is skipped. The stripped form is what the item's
  // own summary is cleared with.
  const std::string prefix = sp::discogs_lot_candidate_key_text(lot_index, "");
  std::vector<std::string> keys;
  for (const auto& key : cleared) {
    if (key.starts_with(prefix)) keys.push_back(key.substr(prefix.size()));
  }
  return keys;
}

// The listing's match column follows the summary: its "match" object, or NULL.
std::optional<std::string> match_text(const Json& summary) {
  // A summary that is not an object, or whose "match" is missing or not an object, gives no text,
  // so the column loses its old match together with the summary.
  if (!summary.is_object()) return std::nullopt;
  auto match = summary.find("match");
  if (match == summary.end() || !match->is_object()) return std::nullopt;
  return common::canonical_json_string(*match);
}

// What one clear writes: the listing's columns, the rebuilt source result for
// a listing without one, and the projection of the reply.
struct ClearWrite {
  sp::SourceResultSnapshot rebuilt;
  Json projection;
  // Run later with the connection handed to it. The builders capture by value, so it stays valid
  // after their locals are gone.
  sp::SourceMatchClearWrite write;
};

// Plans the clear of one lot item. `position` must be a valid index into `entries`, as
// lot_entry_position returned it. The other items pass through unedited, but the whole array is
// serialised again because the column holds all items in one text.
Result<ClearWrite> build_lot_clear(const ListingId& listing_id, std::vector<Json> entries, std::size_t position,
                                   std::int64_t lot_index, const std::set<std::string>& cleared,
                                   const sp::SourceMatchClearTarget& target, const std::string& updated_at,
                                   std::vector<sp::SourceMatchOverrideMutation> overrides) {
  Json& entry = entries[position];
  // Checked before entry["summary"] is used, since indexing a missing key on a mutable JSON object
  // would insert a null there and hide that there was nothing to clear.
  if (!entry.contains("summary")) return fail(ErrorKind::invalid_input, std::string(kNoDiscogsLotMatchToClear));
  std::optional<Json> cleared_summary = clear_discogs_summary_matches(entry["summary"], item_keys(cleared, lot_index));
  // When clearing leaves no summary, the item keeps a "summary" member holding JSON null. The
  // selection fields are then refreshed on that value as well.
  Json summary = std::move(cleared_summary).value_or(Json(nullptr));
  refresh_discogs_summary_selection_fields(summary, target, lot_index);
  // Copied, not moved, because the same summary is also the reply's projection. It has to be in
  // place before the next steps, as both the rebuilt result and the column text are made from
  // `entries`.
  entry["summary"] = summary;

  ClearWrite out;
  out.rebuilt = build_discogs_lot_source_result(entries, updated_at);
  out.projection = std::move(summary);
  std::string lot_text = common::canonical_json_string(Json(entries));
  // The listing-level summary of a lot takes no input from the items, so it is the same text
  // whichever item was cleared.
  std::optional<std::string> listing_summary = common::canonical_json_string(build_discogs_lot_summary());
  out.write = [listing_id, lot_text = std::move(lot_text), listing_summary = std::move(listing_summary), updated_at,
               overrides = std::move(overrides)](db::Connection& conn) {
    return write_discogs_lot_json(conn, listing_id.str(), lot_text, listing_summary, updated_at, overrides);
  };
  return out;
}

// Plans the clear of a listing that is not a lot. It cannot fail: a missing stored summary, or one
// with nothing left after clearing, becomes the idle summary, so the summary column receives text
// and not NULL.
ClearWrite build_listing_clear(const ListingId& listing_id, const std::optional<Json>& stored,
                               const std::set<std::string>& cleared, const sp::SourceMatchClearTarget& target,
                               const std::string& updated_at, std::vector<sp::SourceMatchOverrideMutation> overrides) {
  const std::vector<std::string> keys(cleared.begin(), cleared.end());
  Json summary = clear_discogs_summary_matches(stored, keys).value_or(idle_discogs_summary());
  refresh_discogs_summary_selection_fields(summary, target, std::nullopt);

  ClearWrite out;
  out.rebuilt = build_discogs_source_result(summary, updated_at, sp::SourceSelectionUseOrigin::manual);
  // Match and summary texts are taken from the refreshed summary before it is moved into the
  // projection, so both columns and the reply describe the same state.
  std::optional<std::string> match = match_text(summary);
  std::optional<std::string> summary_text = common::canonical_json_string(summary);
  out.projection = std::move(summary);
  out.write = [listing_id, match = std::move(match), summary_text = std::move(summary_text), updated_at,
               overrides = std::move(overrides)](db::Connection& conn) {
    return write_discogs_match_json(conn, listing_id.str(), match, summary_text, updated_at, overrides);
  };
  return out;
}

}  // namespace discogs_clear_detail

Result<sp::SourceMutationResponse> discogs_clear_match(AppState& state, platform::AppHandle& app,
                                                       const DiscogsClearMatchRequest& request) {
  using namespace discogs_clear_detail;
  const std::optional<std::int64_t> lot_index = request.lot_index;
  // Rejected before the claim, so a bad index cannot displace a claim another call holds on this
  // listing.
  if (lot_index && *lot_index < 0) return fail(ErrorKind::invalid_input, std::string(kInvalidDiscogsLotIndex));
  const ListingId& listing_id = request.listing_id;
  db::Pool& pool = *state.db;

  // A key that does not normalise clears as if none were given.
  std::optional<std::string> candidate_key;
  if (request.candidate_key)
    candidate_key = sp::normalize_source_result_id(SourceId::discogs, *request.candidate_key);

  // Claimed before waiting for the write lock, so a newer call can supersede this one while it
  // queues. The token is tested again once the lock is held.
  const SourceAuthorityToken token = source_coordinator::claim_source_authority(
      *state.source_coordinator, listing_id, clear_scope(lot_index, candidate_key), SourceId::discogs);
  // The handle is declared before the guard and therefore destroyed after it, which keeps the
  // mutex alive until it has been unlocked.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  // The replies that write nothing carry what is stored for the scope.
  auto answer_with_stored = [&](sp::SourceFinalizeStatus status) -> Result<sp::SourceMutationResponse> {
    const DiscogsSourceState stored =
        lot_index ? TRY(load_discogs_lot_source_state(pool, listing_id.str(), *lot_index, status))
                  : TRY(load_discogs_source_state(pool, listing_id.str(), status));
    return sp::build_mutation_response(token, discogs_state_revisions(stored), stored.projection_revision, status,
                                       stored.response.projection);
  };

  // No guard means the token is no longer current, and the stored state is returned as stale.
  // Otherwise the guard lives to the end of the function, covering the reads, the plan and the
  // commit.
  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return answer_with_stored(sp::SourceFinalizeStatus::stale);

  const StoredColumns columns = TRY(read_stored_columns(pool, listing_id));
  // A lot listing keeps its matches per item: a whole-listing clear has
  // nothing of its own to take away there.
  if (!lot_index && !require_lot_item_for_discogs_lot(std::nullopt, columns.lot_json))
    return answer_with_stored(sp::SourceFinalizeStatus::stale);

  // One time stamp serves both the rebuilt result and the listing columns, so the two agree.
  const std::string updated_at = now_rfc3339();
  // The two flags carry the request's origin and scope into the selection query: whether the clear
  // comes from automation, and whether it covers all selections or just those of that origin.
  sp::SourceMatchClearTarget target =
      TRY(sp::load_selected_candidate_keys(pool, listing_id.str(), SourceId::discogs,
                                           request.origin == sp::SourceMatchClearOrigin::automation,
                                           request.scope == sp::SourceSelectionClearScope::all));

  std::vector<Json> entries;
  std::size_t position = 0;
  std::optional<Json> stored_summary;
  if (lot_index) {
    std::optional<std::vector<Json>> parsed = parse_optional_json_list(columns.lot_json);
    // A lot column that is NULL or does not parse as a list has no item to clear, and fails with
    // the same message as an index without an entry.
    if (!parsed) return fail(ErrorKind::invalid_input, std::string(kNoDiscogsLotMatchToClear));
    entries = std::move(*parsed);
    const std::optional<std::size_t> found = lot_entry_position(entries, *lot_index);
    if (!found) return fail(ErrorKind::invalid_input, std::string(kNoDiscogsLotMatchToClear));
    position = *found;
    // Adds keys that the item's summary marks as selected, so a selection kept just in the stored
    // JSON is cleared too. This must happen before the keys are collected, and before `entries` is
    // moved into the builder.
    merge_legacy_lot_selected_keys(target, discogs_summary_selected_keys(lot_entry_summary(entries[position])),
                                   *lot_index);
  } else {
    stored_summary = parse_optional_json_value(columns.summary_json);
    merge_legacy_selected_keys(target, discogs_summary_selected_keys(stored_summary));
  }

  // A set, so a key found in both the selections and the summary yields one override. If the
  // requested candidate is not among the selected keys, the set can come out empty and the call
  // answers unchanged.
  const std::set<std::string> cleared = collect_discogs_clear_keys(target.candidate_keys, lot_index, candidate_key);
  if (cleared.empty()) return answer_with_stored(sp::SourceFinalizeStatus::unchanged);

  std::vector<sp::SourceMatchOverrideMutation> overrides;
  // Overrides carry the request's origin. They are moved into the write closure, so they reach the
  // database with the column update.
  for (const auto& key : cleared) overrides.emplace_back(sp::SourceMatchOverrideClear{key, request.origin});
  // Moving `entries` keeps the element order, so `position` still points at the item. Failure in
  // the lot branch returns before anything has been written.
  ClearWrite planned = lot_index ? TRY(build_lot_clear(listing_id, std::move(entries), position, *lot_index, cleared,
                                                       target, updated_at, std::move(overrides)))
                                 : build_listing_clear(listing_id, stored_summary, cleared, target, updated_at,
                                                       std::move(overrides));

  const sp::SourceFinalizeOptions options = sp::new_source_finalize_options_with_event("finalized");
  // `planned` must outlive this call, which uses its rebuilt result and its write. The projection
  // is moved out afterwards, once the commit has succeeded and given the revisions for the reply.
  const sp::SourceResultRevisions written =
      TRY(sp::commit_source_match_clear(state, app, listing_id, SourceId::discogs, target, cleared, planned.rebuilt,
                                        options, planned.write));
  return sp::build_mutation_response(token, written, written.projection_revision, sp::SourceFinalizeStatus::applied,
                                     std::move(planned.projection));
}

}  // namespace kerbonix::sources::discogs
