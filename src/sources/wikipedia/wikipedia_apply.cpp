/*
 * Applies one page to a listing in three stages: claim, fetch, commit. The claim comes first so
 * that a later operation can overtake this one during the unlocked fetch; the locks are then taken
 * and the claim checked before the stored history is read, merged and committed. The functions
 * ahead of the apply read and write the summary column and shape stored state into a response.
 * Successful answers pass through `finish`, which marks down an unselectable page.
 */
#include "sources/wikipedia/wikipedia_apply.hpp"

#include <mutex>
#include <utility>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "sources/wikipedia/wikipedia_page_summary.hpp"
#include "sources/wikipedia/wikipedia_snapshot.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::sources::wikipedia {

namespace sp = sources::pipeline;

namespace wikipedia_apply_detail {


// Serves answers that write nothing, so the revisions are the stored ones.
sp::SourceMutationResponse state_response(const SourceAuthorityToken& token, const WikipediaSourceState& stored) {
  return sp::build_mutation_response(token, stored.revisions, stored.revisions.projection_revision, stored.status,
                                     wikipedia_summary_to_json_value(stored.summary));
}

}  // namespace wikipedia_apply_detail

Result<std::optional<WikipediaSummary>> read_stored_wikipedia_summary(db::Pool& pool, const ListingId& listing_id) {
  return stored_wikipedia_summary(
      TRY(sp::read_listing_source_column(pool, listing_id.str(), sp::SourceSummaryColumn::wikipedia_summary)));
}

std::optional<WikipediaSummary> stored_wikipedia_summary(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_wikipedia_summary_json(*text);
  // A decode failure is dropped, not reported: an apply that finds unreadable text merges into no
  // history and writes a new column over it.
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

WikipediaSummary idle_wikipedia_summary(std::string language) {
  WikipediaSummary summary;
  summary.status = std::string(kWikipediaSummaryIdle);
  summary.language = std::move(language);
  return summary;
}

Result<WikipediaSourceState> load_wikipedia_source_state(db::Pool& pool, const ListingId& listing_id,
                                                         sp::SourceFinalizeStatus status) {
  sp::ListingSourceColumnState stored = TRY(sp::load_listing_source_column(
      pool, listing_id.str(), SourceId::wikipedia, sp::SourceSummaryColumn::wikipedia_summary));
  WikipediaSourceState state;
  state.summary = stored_wikipedia_summary(stored.text).value_or(idle_wikipedia_summary());
  state.revisions = stored.revisions;
  // The caller's verdict is carried along; nothing read here changes it.
  state.status = status;
  return state;
}

db::DbResult<void> write_wikipedia_summary_json(db::Connection& conn, const ListingId& listing_id,
                                                const std::vector<sp::SourceMatchOverrideMutation>& overrides,
                                                std::string_view summary_json, std::string_view updated_at) {
  // A failure here returns before the column is touched; undoing partial work is up to the
  // caller's transaction.
  TRY_VOID(sp::set_source_match_override(conn, listing_id.str(), SourceId::wikipedia, overrides));
  TRY(conn.execute("UPDATE listings SET wikipedia_summary_json = ?1, updated_at = ?2 WHERE id = ?3", summary_json,
                   updated_at, listing_id.str()));
  return {};
}

Result<sp::SourceMutationResponse> wikipedia_apply_summary(AppState& state, platform::AppHandle& app,
                                                           const WikipediaApplyRequest& request) {
  using namespace wikipedia_apply_detail;
  db::Pool& pool = *state.db;
  const ListingId& listing_id = request.listing_id;

  // The key claimed: the candidate key when one is given, even an empty one.
  const std::string key_text = request.candidate_key ? *request.candidate_key : request.title;
  std::optional<std::string> result_key = sp::normalize_source_result_id(SourceId::wikipedia, key_text);
  // Refused before anything is claimed or fetched. A blank candidate key ends here even beside a
  // usable title, which is not tried as a fallback.
  if (!result_key) return fail(ErrorKind::invalid_input, std::string(kMissingWikipediaTitleMessage));

  const std::vector<SourceResultPartition> scopes{SourceResultPartition::candidate(std::move(*result_key))};
  const std::vector<SourceCandidateOperation> operations = source_coordinator::begin_source_candidate_operations(
      *state.source_coordinator, listing_id, SourceId::wikipedia, scopes);
  // One scope went in, so the first operation is the one to answer for. `claim` refers into
  // `operations`, which must outlive the answers built from it.
  const SourceAuthorityToken& claim = operations.front().authority;

  const std::string language = normalize_wikipedia_language(request.language);
  // Fetched holding no lock; the cache serves repeated applies of one page.
  const WikipediaSummary fetched = TRY(fetch_wikipedia_page_summary(state, request.title, language, request.notes));
  // Judged ahead of the locks because `finish` needs the verdict on stale paths too, which end
  // before the merge.
  const bool selectable = wikipedia_summary_is_selectable(fetched, request.title);

  // An unselectable page is written but counts as no pick.
  auto finish = [selectable](sp::SourceMutationResponse response) {
    if (!selectable) {
      // A stale answer keeps its status and gains only the reason.
      if (response.status == sp::SourceFinalizeStatus::applied) response.status = sp::SourceFinalizeStatus::unchanged;
      response.reason = sp::SourceAuthorityOutcomeReason::missing_candidate;
    }
    return response;
  };

  // Lock order: the listing write lock, then the operation's commit lock;
  // both are held through the transaction and the answer.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  // The handle must outlive the guard, and does: locals are destroyed in reverse order.
  std::unique_lock listing_guard(*write_lock);
  // The page's own title keys are known only after the fetch, so the claim made at the start could
  // not cover them.
  const std::vector<std::vector<SourceResultPartition>> further{wikipedia_title_key_set(fetched, key_text)};
  SourceCandidateOperationsLock boundary =
      TRY(source_coordinator::lock_source_candidate_operations(operations, further));
  auto answer_stored = [&]() -> Result<sp::SourceMutationResponse> {
    const WikipediaSourceState stored =
        TRY(load_wikipedia_source_state(pool, listing_id, sp::SourceFinalizeStatus::stale));
    return finish(state_response(claim, stored));
  };
  if (boundary.current_positions.empty()) return answer_stored();

  // Read under the locks: another writer may have changed the history during the fetch, and
  // merging into an older copy would lose that change.
  const std::optional<WikipediaSummary> stored = TRY(read_stored_wikipedia_summary(pool, listing_id));
  WikipediaMergedSummary merged = merge_wikipedia_used_results(stored, request.title, fetched);
  // Skipped for an unselectable page, which keeps its place on top.
  if (merged.selectable) promote_latest_claimed_wikipedia_result(*state.source_coordinator, listing_id, merged.summary);
  const WikipediaSummary& summary = merged.summary;
  const std::string summary_json = encode_wikipedia_summary_json(summary);
  // One timestamp serves the snapshot and the listing row, so the two agree.
  const std::string updated_at = now_rfc3339();
  // Taken from the merged summary, not the request: a promotion can put an older page on top, with
  // its own language.
  const std::string snapshot_language = summary.language.value_or("en");

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::wikipedia;
  // The guard above is still held; the commit is told so that it does not take the same lock
  // again.
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  std::vector<sp::SourceMatchOverrideMutation> restores;
  if (merged.selectable) {
    // An absent origin compares unequal to manual and so becomes observed.
    const sp::SourceSelectionUseOrigin origin = request.use_origin == sp::SourceSelectionUseOrigin::manual
                                                    ? sp::SourceSelectionUseOrigin::manual
                                                    : sp::SourceSelectionUseOrigin::observed;
    commit.snapshot = build_wikipedia_result_snapshot(summary, request.title, snapshot_language, updated_at, origin);
    commit.options =
        sp::new_finalized_source_operation("finalized", origin == sp::SourceSelectionUseOrigin::observed);
    for (auto& key : collect_wikipedia_title_keys(summary, key_text)) {
      // The key is copied here before the next line moves it into the override; in the other order
      // the pick would hold a moved-from string.
      if (origin == sp::SourceSelectionUseOrigin::manual) commit.options.seller_picks.push_back(key);
      restores.emplace_back(sp::SourceMatchOverrideUse{std::move(key)});
    }
  } else {
    // Without an origin there are no selections, and `restores` stays empty, so no override change
    // is asked for.
    commit.snapshot =
        build_wikipedia_result_snapshot(summary, request.title, snapshot_language, updated_at, std::nullopt);
    commit.options = sp::new_source_finalize_options();
  }
  // A listing deleted while the page was fetched gets nothing stored.
  commit.currency = sp::listing_row_still_there(listing_id);
  // Runs on the commit's connection, which puts the column in the same transaction as the result.
  // The captured locals must stay alive until the commit returns.
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot&) -> db::DbResult<void> {
    return write_wikipedia_summary_json(conn, listing_id, restores, summary_json, updated_at);
  };

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  // The held boundary cannot be overtaken: only a vanished listing lands
  // here, and the stored state then answers "Listing not found. Refresh the list.".
  if (committed->superseded) return answer_stored();

  // The column has been written by now, yet `finish` still turns applied into unchanged for an
  // unselectable page.
  return finish(sp::build_mutation_response(claim, committed->revisions, committed->revisions.projection_revision,
                                            sp::SourceFinalizeStatus::applied,
                                            wikipedia_summary_to_json_value(summary)));
}

}  // namespace kerbonix::sources::wikipedia
