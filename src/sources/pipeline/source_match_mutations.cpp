/*
 * Works out which keys a clear or use request touches, filters selections by them, and assembles
 * the reply. Keys are compared in a trimmed, lower-cased or source-specific form, so differences
 * in case or outer blanks don't separate two spellings of one candidate. Apart from the two
 * functions that edit or fill a caller's container, results are returned as new values, and
 * nothing here reads or writes the database.
 */
#include "sources/pipeline/source_match_mutations.hpp"

#include <algorithm>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "source_coordinator/source_key_filters.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

std::optional<std::string> into_normalized_key(std::string_view text) {
  std::string key = unicode_lowercase(trim_unicode_whitespace(text));
  if (key.empty()) return std::nullopt;
  return key;
}

// Requested names without a usable key form are dropped before the filter sees them. One usable
// name beside a blank one therefore limits the clear to the usable name, while a request of blanks
// alone reaches the filter as an empty set, which covers every existing key.
std::set<std::string> collect_candidate_key_set(SourceId source, std::span<const std::string> requested,
                                                const std::set<std::string>& existing) {
  std::set<std::string> forms;
  for (const auto& key : requested) {
    if (auto form = normalize_match_override_key(source, key)) forms.insert(std::move(*form));
  }
  return source_coordinator::keys_kept_by_match_overrides(existing, source, forms, normalize_match_override_key);
}

void collect_evidence_result_ids(const std::vector<SourceEvidenceCandidate>& evidence, std::set<std::string>& ids) {
  for (const auto& entry : evidence) {
    if (!entry.result_id) continue;
    std::string id = ascii_lower(trim_unicode_whitespace(*entry.result_id));
    if (!id.empty()) ids.insert(std::move(id));
  }
}

void remove_cleared_selections(SourceResultSnapshot& target, const SourceMatchClearTarget& state,
                               const std::set<std::string>& cleared_keys) {
  if (!state.has_stored_result) return;
  auto key_of = [](const SourceSelection& s) -> std::optional<std::string> {
    return s.candidate_id ? into_normalized_key(*s.candidate_id) : std::nullopt;
  };
  auto cleared = [&](const SourceSelection& s) {
    return !source_coordinator::selection_kept_after_clearing(s.candidate_id, cleared_keys);
  };
  const SourceResultSnapshot& snapshot = state.snapshot;
  std::vector<SourceSelection> kept;
  for (const auto& s : snapshot.selections) {
    if (!cleared(s)) kept.push_back(s);
  }
  const bool primary_kept = snapshot.selection && !cleared(*snapshot.selection);
  // The primary selection can be missing from the list, so a surviving one is appended unless an
  // entry has the same key. With the list A, B, primary C and B cleared, the list becomes A, C and
  // C stays primary. With C cleared instead, the list stays A, B and B becomes primary.
  if (primary_kept) {
    const auto primary_key = key_of(*snapshot.selection);
    if (std::ranges::none_of(kept, [&](const SourceSelection& s) { return key_of(s) == primary_key; })) {
      kept.push_back(*snapshot.selection);
    }
  }
  SourceResultSnapshot out = snapshot;
  // The replacement primary is read from the back of the list, so this must come before the list
  // is moved out below. With nothing kept there is no primary at all.
  out.selection = primary_kept ? snapshot.selection
                               : (kept.empty() ? std::nullopt : std::optional<SourceSelection>(kept.back()));
  out.selections = std::move(kept);
  target = std::move(out);
}

void retain_authorized_automatic_selections(std::vector<SourceSelection>& selections, const ActiveScoreCohort& cohort) {
  // The cohort is consulted for observed selections only; others stay whatever it holds.
  std::erase_if(selections, [&](const SourceSelection& s) {
    return is_observed_selection(s) && !matches_authorizing_score(cohort, s);
  });
}

std::vector<SelectionChangeTarget> selection_change_targets(SourceId source, const std::optional<std::string>& result_id,
                                                            bool skip, bool all_origins) {
  if (skip || !result_id) return {};
  auto key = normalize_source_result_id(source, *result_id);
  // A result id the source's own key form rejects still yields a target under its trimmed,
  // lower-cased text; only a blank one gives none.
  if (!key) key = into_normalized_key(*result_id);
  if (!key) return {};
  return {SelectionChangeTarget{std::move(*key), all_origins}};
}

SourceMutationResponse build_mutation_response(const SourceAuthorityToken& token, const SourceResultRevisions& revisions,
                                               std::int64_t projection_revision, SourceFinalizeStatus status,
                                               Json projection) {
  SourceMutationResponse response;
  response.listing_id = token.listing_id.str();
  response.source_id = std::string(source_id_text(token.source_id));
  response.result_id = partition_result_id(token.partition);
  response.partition = token.partition;
  // The generation comes from the token the command was claimed with, the authority revision from
  // the finalize, and the projection revision from the separate argument, not from the revisions.
  response.authority_generation = token.sequence;
  response.authority_revision = revisions.authority_revision;
  response.projection_revision = projection_revision;
  response.status = status;
  response.projection = std::move(projection);
  return response;
}

}  // namespace kerbonix::sources::pipeline
