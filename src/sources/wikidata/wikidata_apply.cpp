/*
 * Fetches one Wikidata entity and commits it to a listing, and supplies the load, write and reply
 * helpers that the clear uses too. An apply claims the entity, fetches it with no lock held, then
 * takes the locks and reads the stored summary again before merging. The merged summary feeds the
 * column text, the source result snapshot and the reply, so the three agree. A claim lost during
 * the fetch, or a superseded commit, is answered from what is stored instead. The claim must come
 * before the fetch, and the locks after it.
 */
#include "sources/wikidata/wikidata_apply.hpp"

#include <mutex>
#include <utility>

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/wikidata/wikidata_client.hpp"
#include "sources/wikidata/wikidata_entity.hpp"
#include "sources/wikidata/wikidata_snapshot.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::sources::wikidata {

namespace wikidata_apply_detail {

namespace sp = sources::pipeline;


// The listing's stored summary read again under the locks: none for a NULL
// column or text that no longer parses.
Result<std::optional<WikidataSummary>> read_stored_summary(db::Pool& pool, const ListingId& listing_id) {
  const std::optional<std::string> text =
      TRY(sp::read_listing_source_column(pool, listing_id.str(), sp::SourceSummaryColumn::wikidata_summary));
  if (!text) return std::optional<WikidataSummary>{};
  auto parsed = parse_wikidata_summary_json(*text);
  if (!parsed) return std::optional<WikidataSummary>{};
  return std::optional<WikidataSummary>(std::move(*parsed));
}

// Reads summary and revisions afresh, so a caller whose own data was not written still replies
// with what the listing holds now.
Result<sp::SourceMutationResponse> answer_with_stored(db::Pool& pool, const SourceAuthorityToken& token,
                                                      sp::SourceFinalizeStatus status) {
  const WikidataSourceState stored = TRY(load_wikidata_source_state(pool, token.listing_id.str(), status));
  return build_wikidata_mutation_response(token, stored.revisions, status, stored.summary);
}

}  // namespace wikidata_apply_detail

Result<WikidataSourceState> load_wikidata_source_state(db::Pool& pool, std::string_view listing_id,
                                                       pipeline::SourceFinalizeStatus status) {
  const pipeline::ListingSourceColumnState stored = TRY(pipeline::load_listing_source_column(
      pool, listing_id, SourceId::wikidata, pipeline::SourceSummaryColumn::wikidata_summary));
  WikidataSourceState state;
  state.revisions = stored.revisions;
  state.status = status;
  // Set before the parse, so a NULL column and text that does not parse both leave the idle
  // summary in place and the load still succeeds.
  state.summary = make_idle_wikidata_summary("en");
  if (stored.text) {
    if (auto parsed = parse_wikidata_summary_json(*stored.text)) state.summary = std::move(*parsed);
  }
  return state;
}

db::DbResult<void> write_wikidata_summary_json(db::Connection& conn, std::string_view listing_id,
                                               const std::vector<pipeline::SourceMatchOverrideMutation>& overrides,
                                               std::string_view summary_json, std::string_view updated_at) {
  // Both statements run on the caller's connection, so they stand or fall with its transaction.
  // The list may be empty: an apply without a selectable result changes no override but still
  // writes the column.
  TRY_VOID(pipeline::set_source_match_override(conn, listing_id, SourceId::wikidata, overrides));
  TRY(conn.execute("UPDATE listings\n"
                   "   SET wikidata_summary_json = ?1,\n"
                   "       updated_at = ?2\n"
                   " WHERE id = ?3",
                   summary_json, updated_at, listing_id));
  return {};
}

pipeline::SourceMutationResponse build_wikidata_mutation_response(const SourceAuthorityToken& token,
                                                                  const pipeline::SourceResultRevisions& revisions,
                                                                  pipeline::SourceFinalizeStatus status,
                                                                  const WikidataSummary& summary) {
  return pipeline::build_mutation_response(token, revisions, revisions.projection_revision, status,
                                           records::encode(summary));
}

Json serialize_wikidata_mutation_response(const pipeline::SourceMutationResponse& response) {
  // The generic encoder sorts the members of an embedded value; the summary
  // keeps its own order.
  Json out = pipeline::source_mutation_response_to_json(response);
  out["projection"] = response.projection;
  return out;
}

Result<pipeline::SourceMutationResponse> wikidata_apply_entity(const AppState& state, platform::AppHandle& app,
                                                               const WikidataApplyRequest& request) {
  using namespace wikidata_apply_detail;
  db::Pool& pool = *state.db;
  const ListingId& listing_id = request.listing_id;

  // Trimming and upper-casing make " q42 " and "Q42" the same request from here on.
  const std::string requested = unicode_uppercase(trim_unicode_whitespace(request.entity_id));
  // A blank id and one without an entity key give the same error, and both return before anything
  // is claimed, so a bad request leaves running operations alone.
  if (requested.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingWikidataEntityId));
  const std::optional<std::string> entity_key = wikidata_entity_key(requested);
  if (!entity_key) return fail(ErrorKind::invalid_input, std::string(kMissingWikidataEntityId));

  // Registered before the fetch, so an apply or clear started later wins.
  const std::vector<SourceResultPartition> scopes{SourceResultPartition::candidate(*entity_key)};
  // One scope is passed in, and front() below relies on getting an operation back for it.
  const std::vector<SourceCandidateOperation> operations = source_coordinator::begin_source_candidate_operations(
      *state.source_coordinator, listing_id, SourceId::wikidata, scopes);
  const SourceCandidateOperation& operation = operations.front();

  const std::string language = normalize_wikidata_language(request.language);
  // Runs before any lock is taken, so a slow answer does not hold up other writers of the listing.
  // A failed fetch returns here with nothing written.
  const WikidataSummary fetched = TRY(fetch_wikidata_entity_summary(pool, requested, language, request.notes));
  const std::string fetched_id = fetched.id.value_or(std::string());
  // Judges the fetched entity alone and decides only how the reply reads. What is committed
  // depends on merged.selectable, which also takes the stored history into account.
  const bool selectable = wikidata_summary_is_selectable(fetched, fetched_id);

  // Lock order: the listing's write lock, then the pair's commit lock; both
  // are held through the transaction and the reply.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  // The operation also claims the entity as Wikidata named it.
  const std::string answered_id = fetched.id ? fetched_id : requested;
  // The answer may carry another id than the request: asked for Q1 and answered as Q2, the
  // operation holds Q1 from the start and adds Q2 here. Without an id in the answer, the requested
  // one is used again.
  const std::optional<std::string> answered_key = sp::normalize_source_result_id(SourceId::wikidata, answered_id);
  const std::vector<std::vector<SourceResultPartition>> further{
      {SourceResultPartition::candidate(answered_key.value_or(requested))}};
  SourceCandidateOperationsLock boundary =
      TRY(source_coordinator::lock_source_candidate_operations(operations, further));

  // Rewrites the status of a reply whose commit went through although the fetched entity was not
  // selectable. A stale reply passes unchanged, since its status is not applied.
  auto finish = [&](sp::SourceMutationResponse response) -> sp::SourceMutationResponse {
    if (!selectable && response.status == sp::SourceFinalizeStatus::applied) {
      response.status = sp::SourceFinalizeStatus::unchanged;
      response.reason = sp::SourceAuthorityOutcomeReason::missing_candidate;
    }
    return response;
  };
  // No operation still holds its claim, so the fetched summary is dropped. The boundary stays a
  // local until the function returns, which keeps the claim locked during the commit.
  if (boundary.current_positions.empty())
    return finish(TRY(answer_with_stored(pool, operation.authority, sp::SourceFinalizeStatus::stale)));

  // Read only now, since another apply or clear may have changed the column during the fetch;
  // merging into an older copy would undo that change.
  const std::optional<WikidataSummary> stored = TRY(read_stored_summary(pool, listing_id));
  WikidataMergedSummary merged = merge_wikidata_used_results(stored, fetched);
  // Must come before the encoding below, so that any change made to the merged summary reaches the
  // column, the snapshot and the reply alike.
  if (merged.selectable)
    promote_latest_claimed_wikidata_result(*state.source_coordinator, listing_id, merged.summary);
  const std::string summary_json = encode_wikidata_summary_json(merged.summary);
  const std::string updated_at = now_rfc3339();

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::wikidata;
  // listing_guard already holds this lock, so the commit must not take it again.
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  commit.currency = sp::listing_row_still_there(listing_id);
  std::vector<sp::SourceMatchOverrideMutation> overrides;
  // Only a selectable merge records a use origin and an override. Otherwise the snapshot gets no
  // origin and the overrides stay empty, yet the column is still written through pre_finalize.
  if (merged.selectable) {
    // Anything but manual, a missing origin included, counts as observed.
    const sp::SourceSelectionUseOrigin use_origin = request.use_origin == sp::SourceSelectionUseOrigin::manual
                                                        ? sp::SourceSelectionUseOrigin::manual
                                                        : sp::SourceSelectionUseOrigin::observed;
    commit.snapshot = build_wikidata_result_snapshot(merged.summary, requested, language, updated_at, use_origin);
    commit.options =
        sp::new_finalized_source_operation("finalized", use_origin == sp::SourceSelectionUseOrigin::observed);
    // A manual apply names its entity as a seller pick; an observed one leaves the picks unset and
    // passes true to the options above instead.
    if (use_origin == sp::SourceSelectionUseOrigin::manual)
      commit.options.seller_picks = {merged.summary.id.value_or(requested)};
    overrides.emplace_back(sp::SourceMatchOverrideUse{merged.summary.id.value_or(requested)});
  } else {
    commit.snapshot = build_wikidata_result_snapshot(merged.summary, requested, language, updated_at, std::nullopt);
    commit.options = sp::new_source_finalize_options();
  }
  // Writes the column inside the commit's own transaction, so column and source result cannot part
  // ways. The captures are references to locals, which is fine because the commit runs before this
  // function returns.
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot&) -> db::DbResult<void> {
    return write_wikidata_summary_json(conn, listing_id.str(), overrides, summary_json, updated_at);
  };

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  // The merged summary did not become the stored one, so the reply is loaded again rather than
  // built from it.
  if (committed->superseded)
    return finish(TRY(answer_with_stored(pool, operation.authority, sp::SourceFinalizeStatus::stale)));
  // The revisions come from the commit itself and the locks are still held, so no second read is
  // needed. finish may still turn applied into unchanged.
  return finish(build_wikidata_mutation_response(operation.authority, committed->revisions,
                                                 sp::SourceFinalizeStatus::applied, merged.summary));
}

}  // namespace kerbonix::sources::wikidata
