/*
 * Takes one Wikidata entity, or all that the request covers, out of a listing's selections and
 * rebuilds the summary from the history that remains. A clear claims its scope, takes the locks,
 * and works out which keys to clear from the stored result or, failing that, from the column's
 * history. Overrides, column and rebuilt result are then handed to one commit. A lost claim
 * answers stale and an empty key set answers unchanged, both from stored state and without
 * writing.
 */
#include "sources/wikidata/wikidata_clear.hpp"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_clear.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/wikidata/wikidata_apply.hpp"
#include "sources/wikidata/wikidata_client.hpp"
#include "sources/wikidata/wikidata_snapshot.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::wikidata {

namespace wikidata_clear_detail {

namespace sp = sources::pipeline;

// The listing's summary column.
Result<std::optional<std::string>> read_summary_column(db::Pool& pool, const ListingId& listing_id) {
  return sp::read_listing_source_column(pool, listing_id.str(), sp::SourceSummaryColumn::wikidata_summary);
}

// The chosen entities as stored: the summary's history, or the summary itself
// when it has none; nothing for a NULL or unreadable column.
std::vector<WikidataSummary> stored_history(const std::optional<std::string>& column) {
  if (!column) return {};
  auto stored = parse_wikidata_summary_json(*column);
  if (!stored) return {};
  // Order is kept, because the clear makes the last remaining entry the current summary.
  if (!stored->used_results.empty()) return clone_wikidata_summaries(stored->used_results);
  return {strip_wikidata_used_results(std::move(*stored))};
}

// Whether a history entry goes: its id or url names a cleared entity. An
// entry that names no entity at all goes with any clear.
bool entry_is_cleared(const WikidataSummary& entry, const std::set<std::string>& cleared) {
  // Only texts with an entity key are collected. An empty list makes collect_candidate_key_set
  // return the whole cleared set, which is how an entry naming no entity comes to be removed.
  std::vector<std::string> names;
  for (const auto* text : {&entry.id, &entry.url}) {
    if (*text && wikidata_entity_key(**text)) names.push_back(**text);
  }
  return !sp::collect_candidate_key_set(SourceId::wikidata, names, cleared).empty();
}

}  // namespace wikidata_clear_detail

// Works on its own copy, so a caller that passes a named summary keeps its history.
WikidataSummary strip_wikidata_used_results(WikidataSummary summary) {
  summary.used_results.clear();
  return summary;
}

Result<pipeline::SourceMutationResponse> wikidata_clear_entity(const AppState& state, platform::AppHandle& app,
                                                               const WikidataClearRequest& request) {
  using namespace wikidata_clear_detail;
  db::Pool& pool = *state.db;
  const ListingId& listing_id = request.listing_id;

  // An id without a Q-number clears as if none were given.
  const std::optional<std::string> entity_key =
      request.entity_id ? wikidata_entity_key(*request.entity_id) : std::nullopt;
  // Naming an entity claims just that candidate; otherwise the claim covers the listing's results
  // as a whole.
  const SourceResultPartition scope =
      entity_key ? SourceResultPartition::candidate(*entity_key) : SourceResultPartition::results();
  const SourceAuthorityToken token =
      source_coordinator::claim_source_authority(*state.source_coordinator, listing_id, scope, SourceId::wikidata);

  // Lock order: the listing's write lock, then the claim's commit lock; both
  // are held through the transaction and the reply.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto answer_with_stored = [&](sp::SourceFinalizeStatus status) -> Result<sp::SourceMutationResponse> {
    const WikidataSourceState stored = TRY(load_wikidata_source_state(pool, listing_id.str(), status));
    return build_wikidata_mutation_response(token, stored.revisions, status, stored.summary);
  };
  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  // A later claim took over before the lock was gained, so this clear gives way and writes
  // nothing.
  if (!commit_guard) return answer_with_stored(sp::SourceFinalizeStatus::stale);

  const std::optional<std::string> column = TRY(read_summary_column(pool, listing_id));
  const std::string language = normalize_wikidata_language(request.language);
  const std::vector<WikidataSummary> history = stored_history(column);

  // The flags say whether automation asked and whether the scope is all. The target holds the keys
  // that may be cleared, and its has_stored_result and covers_all_origins decide whether the
  // history is consulted.
  sp::SourceMatchClearTarget target = TRY(sp::load_selected_candidate_keys(
      pool, listing_id.str(), SourceId::wikidata, request.origin == sp::SourceMatchClearOrigin::automation,
      request.scope == sp::SourceSelectionClearScope::all));
  // A listing whose Wikidata result was never stored has its selections only
  // in the column's history.
  if (!target.has_stored_result && target.covers_all_origins) {
    // Keys taken from the history come without an origin, so they are added only when the target
    // covers all origins. Entries without a usable key are skipped.
    for (const auto& entry : history) {
      const std::optional<std::string> key = wikidata_summary_key(entry);
      if (!key) continue;
      if (auto normalized = sp::into_normalized_key(*key)) target.candidate_keys.insert(std::move(*normalized));
    }
  }

  std::vector<std::string> requested;
  // Brought to lower case for matching against the candidate keys, so " Q42 " becomes "q42". With
  // no entity the list stays empty, which selects every key of the target.
  if (entity_key) requested.push_back(ascii_lower(trim_unicode_whitespace(*request.entity_id)));
  const std::set<std::string> cleared =
      sp::collect_candidate_key_set(SourceId::wikidata, requested, target.candidate_keys);
  // Nothing selected matches the request, so revisions and updated_at stay as they are.
  if (cleared.empty()) return answer_with_stored(sp::SourceFinalizeStatus::unchanged);

  std::vector<WikidataSummary> remaining;
  for (const auto& entry : history) {
    if (!entry_is_cleared(entry, cleared)) remaining.push_back(entry);
  }
  std::vector<sp::SourceMatchOverrideMutation> overrides;
  // Built from the cleared keys, not from the removed entries, so a key that has no history entry
  // still gets its override cleared.
  for (const auto& key : cleared) overrides.emplace_back(sp::SourceMatchOverrideClear{key, request.origin});

  // The newest remaining entry becomes the summary: clearing Q3 from Q1, Q2, Q3 leaves Q2 on top
  // with Q1 and Q2 as history. It must be copied before the next line moves the list away. With
  // nothing left, the idle summary in the requested language takes its place.
  WikidataSummary summary = remaining.empty() ? make_idle_wikidata_summary(language) : remaining.back();
  summary.used_results = std::move(remaining);
  const std::string summary_json = encode_wikidata_summary_json(summary);
  const std::string updated_at = now_rfc3339();
  // Built after used_results is set, so the snapshot reflects the remaining history. No entity is
  // being applied, hence the empty requested id.
  const sp::SourceResultSnapshot rebuilt =
      build_wikidata_result_snapshot(summary, "", language, updated_at, sp::SourceSelectionUseOrigin::manual);
  const sp::SourceFinalizeOptions options = sp::new_source_finalize_options_with_event("finalized");

  // The callback adds the override and column writes to the clear's transaction, so a failure
  // there fails the clear as a whole.
  const sp::SourceResultRevisions written = TRY(sp::commit_source_match_clear(
      state, app, listing_id, SourceId::wikidata, target, cleared, rebuilt, options,
      [&](db::Connection& conn) {
        return write_wikidata_summary_json(conn, listing_id.str(), overrides, summary_json, updated_at);
      }));
  // Replies with the very summary that was written and the revisions the commit returned, while
  // both locks are still held.
  return build_wikidata_mutation_response(token, written, sp::SourceFinalizeStatus::applied, summary);
}

}  // namespace kerbonix::sources::wikidata
