/*
 * Removes entries from a listing's Wikipedia history, records an override for each cleared key and
 * rebuilds the source result from what remains. The claim precedes the locks; it is checked once
 * they are held and, when keys were requested, extended to them, and a failure of either step
 * answers stale without writing. Requested keys and those of stored selections meet in the set
 * `cleared`, which drives the removal, the overrides and the commit.
 */
#include "sources/wikipedia/wikipedia_clear.hpp"

#include <algorithm>
#include <mutex>
#include <set>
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
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/wikipedia/wikipedia_apply.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "sources/wikipedia/wikipedia_snapshot.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::wikipedia {

namespace sp = sources::pipeline;

namespace wikipedia_clear_detail {

// The scope claimed: the candidate of the key text, or the whole source when
// there is none or it gives no key (a blank candidate key among them).
SourceResultPartition claim_scope(const WikipediaClearRequest& request) {
  // A candidate key shuts out the title even when blank: a blank key with the title "Berlin"
  // claims the whole source.
  const std::optional<std::string>& text = request.candidate_key ? request.candidate_key : request.title;
  if (!text) return SourceResultPartition::results();
  auto key = sp::normalize_source_result_id(SourceId::wikipedia, *text);
  if (!key) return SourceResultPartition::results();
  return SourceResultPartition::candidate(std::move(*key));
}

// The candidate key and the title, trimmed, blank or absent ones left out.
std::vector<std::string> requested_keys_of(const WikipediaClearRequest& request) {
  std::vector<std::string> keys;
  // Unlike the claim, this keeps both texts, so an entry can be found by either. Duplicates stay
  // in; the caller removes them.
  for (const auto* text : {&request.candidate_key, &request.title}) {
    if (!*text) continue;
    const std::string_view trimmed = trim_unicode_whitespace(**text);
    if (!trimmed.empty()) keys.emplace_back(trimmed);
  }
  return keys;
}

// The history a clear works on: the stored summary's `used_results`, or the
// stored summary alone when it has none.
std::vector<WikipediaSummary> history_of(const std::optional<WikipediaSummary>& stored) {
  if (!stored) return {};
  // Stripped so that the entry brings no nested list along. When there is a history the top level
  // is ignored, so an unselectable page kept there does not survive a clear that writes.
  if (stored->used_results.empty()) return {strip_wikipedia_used_results(*stored)};
  return stored->used_results;
}

}  // namespace wikipedia_clear_detail

Result<sp::SourceMutationResponse> wikipedia_clear_summary(AppState& state, platform::AppHandle& app,
                                                           const WikipediaClearRequest& request) {
  using namespace wikipedia_clear_detail;
  db::Pool& pool = *state.db;
  const ListingId& listing_id = request.listing_id;

  // Claimed before waiting for the lock, so that a newer operation can overtake this one in the
  // meantime.
  const SourceAuthorityToken token = source_coordinator::claim_source_authority(
      *state.source_coordinator, listing_id, claim_scope(request), SourceId::wikipedia);
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  // The answers that write nothing carry what is stored.
  auto answer_stored = [&](sp::SourceFinalizeStatus status) -> Result<sp::SourceMutationResponse> {
    const WikipediaSourceState stored = TRY(load_wikipedia_source_state(pool, listing_id, status));
    return sp::build_mutation_response(token, stored.revisions, stored.revisions.projection_revision, status,
                                       wikipedia_summary_to_json_value(stored.summary));
  };

  // Taken after the listing write lock, the order the apply uses too; opposite orders could leave
  // the two waiting for each other.
  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return answer_stored(sp::SourceFinalizeStatus::stale);

  const std::optional<WikipediaSummary> stored = TRY(read_stored_wikipedia_summary(pool, listing_id));
  const std::string language =
      normalize_wikipedia_language(request.language ? std::optional<std::string_view>(*request.language)
                                                    : std::optional<std::string_view>());
  // `match` below points into this list, so the list must stay unchanged while `match` is in use.
  const std::vector<WikipediaSummary> history = history_of(stored);
  std::vector<std::string> requested = requested_keys_of(request);

  // Without a key or title the clear goes by the stored selections alone.
  if (!requested.empty()) {
    const std::string match_text = request.candidate_key ? *request.candidate_key : request.title.value_or("");
    const WikipediaSummary* match = nullptr;
    for (const auto& entry : history) {
      if (!wikipedia_summary_matches_keys(entry, requested)) continue;
      // Two entries answer to the request: it names no one summary.
      if (match) return answer_stored(sp::SourceFinalizeStatus::stale);
      match = &entry;
    }
    std::vector<SourceResultPartition> scope_keys;
    if (match) {
      scope_keys = wikipedia_title_key_set(*match, match_text);
    } else {
      // With no entry matched, the requested keys are still claimed and cleared, so they get
      // overrides although the history has nothing to remove for them.
      for (const auto& key : requested) {
        if (auto result_key = sp::normalize_source_result_id(SourceId::wikipedia, key))
          scope_keys.push_back(SourceResultPartition::candidate(std::move(*result_key)));
      }
    }
    // Widens the claim from the scope taken at the start to the keys gathered here, before
    // anything is written.
    if (!source_coordinator::claim_authority_scope_keys(token, scope_keys))
      return answer_stored(sp::SourceFinalizeStatus::stale);
    // A matched entry is cleared under every one of its title keys.
    if (match) {
      for (auto& key : collect_wikipedia_title_keys(*match, match_text)) requested.push_back(std::move(key));
    }
    // Sorting comes first because `unique` drops only neighbours: "b", "a", "b" becomes "a", "b",
    // "b" and then "a", "b".
    std::ranges::sort(requested);
    requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
  }

  sp::SourceMatchClearTarget target =
      TRY(sp::load_selected_candidate_keys(pool, listing_id.str(), SourceId::wikipedia,
                                           request.origin == sp::SourceMatchClearOrigin::automation,
                                           request.scope == sp::SourceSelectionClearScope::all));
  // A listing whose summary predates its source result: the history's titles
  // stand for its selections.
  if (!target.has_stored_result && target.covers_all_origins)
    insert_wikipedia_summary_title_keys(history, target.candidate_keys);

  const std::set<std::string> cleared =
      sp::collect_candidate_key_set(SourceId::wikipedia, requested, target.candidate_keys);
  // Nothing was requested and nothing is selected, so no override or result is written.
  if (cleared.empty()) return answer_stored(sp::SourceFinalizeStatus::unchanged);
  std::vector<WikipediaSummary> remaining = remove_matched_wikipedia_entries(history, cleared);

  std::vector<sp::SourceMatchOverrideMutation> overrides;
  // Keys that matched no history entry get an override too, under the origin of the request.
  for (const auto& key : cleared) overrides.emplace_back(sp::SourceMatchOverrideClear{key, request.origin});

  // The newest entry left becomes the top: clearing C from A, B, C leaves A, B with a copy of B on
  // top. The copy must be made before `remaining` is moved below. With nothing left, the summary
  // is idle in the requested language.
  WikipediaSummary summary =
      remaining.empty() ? idle_wikipedia_summary(language) : strip_wikipedia_used_results(remaining.back());
  summary.used_results = std::move(remaining);
  const std::string summary_json = encode_wikipedia_summary_json(summary);
  const std::string updated_at = now_rfc3339();
  // The remaining entries are passed with the manual origin, whichever origin asked for the clear,
  // and with an empty title, as no page is being requested.
  const sp::SourceResultSnapshot rebuilt =
      build_wikipedia_result_snapshot(summary, "", language, updated_at, sp::SourceSelectionUseOrigin::manual);
  const sp::SourceFinalizeOptions options = sp::new_source_finalize_options_with_event("finalized");

  // The callback writes overrides and column on the connection the commit hands it, so an error
  // there fails the clear instead of leaving the result out of step.
  const sp::SourceResultRevisions written = TRY(sp::commit_source_match_clear(
      state, app, listing_id, SourceId::wikipedia, target, cleared, rebuilt, options,
      [&](db::Connection& conn) { return write_wikipedia_summary_json(conn, listing_id, overrides, summary_json, updated_at); }));
  // The revisions are those the commit returned, so the answer needs no second read.
  return sp::build_mutation_response(token, written, written.projection_revision, sp::SourceFinalizeStatus::applied,
                                     wikipedia_summary_to_json_value(summary));
}

}  // namespace kerbonix::sources::wikipedia
