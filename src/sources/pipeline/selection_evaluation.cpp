/*
 * Decides whether one update may change a source's selections or field evidence, and carries it
 * out when it may. evaluate_source_selection_update edits a copy of the snapshot and moves it back
 * at the very end, so a refusal at any step leaves the caller's snapshot as it was. The steps run
 * in a fixed order: look for a user's choice, authorise the score, merge evidence, then choose,
 * withdraw or refresh, and last stamp the score reference. The snapshot helpers supply the
 * candidate key these steps work on. clear_snapshot_selections drives the same evaluation with one
 * withdrawal per candidate id.
 */
#include "sources/pipeline/selection_evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {

using Status = SelectionUpdateStatus;

// The form in which result keys are compared. Source names go through unicode_lowercase instead,
// so the two forms must not be mixed.
std::string match_text(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

// `lower_key` must already be in match_text form, since only the entry's side is converted here.
// An entry without a result id matches no key.
bool evidence_for(const SourceEvidenceCandidate& entry, const std::string& lower_key) {
  return entry.result_id && match_text(*entry.result_id) == lower_key;
}

// The first spelling wins: after " Ab1 " is stored as "Ab1", a later "AB1" is dropped. Absent and
// blank texts add nothing.
void push_unique_result_key(std::vector<std::string>& keys, const std::optional<std::string>& text) {
  if (!text) return;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return;
  const std::string lower = ascii_lower(trimmed);
  for (const auto& key : keys) {
    if (ascii_lower(key) == lower) return;
  }
  keys.emplace_back(trimmed);
}

// Names that differ only in outer blanks are separate map keys but come out here as equal names,
// so the result may hold duplicates. merge_selection_evidence settles those. Pairs with a blank
// name or value are left out.
std::vector<std::pair<std::string, std::string>> collect_trimmed_field_pairs(
    const std::map<std::string, std::string>& values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : values) {
    std::string_view n = trim_unicode_whitespace(name);
    std::string_view v = trim_unicode_whitespace(value);
    if (!n.empty() && !v.empty()) pairs.emplace_back(n, v);
  }
  return pairs;
}

// Serves both the primary selection and the listed ones, so a withdrawal filters the two by the
// same rule.
bool origin_passes(const SourceSelection& selection, std::optional<SourceSelectionUseOrigin> origin) {
  if (!origin) return true;
  return selection.use_origin.value_or(SourceSelectionUseOrigin::manual) == *origin;
}

// Without a key every selection matches, even one that has no candidate id.
bool matches_optional_key(const SourceSelection& selection, const std::optional<std::string>& key) {
  return !key || selection_matches_candidate_id(selection, *key);
}


void remove_observed_selections_for_candidate(std::vector<SourceSelection>& selections, std::string_view key) {
  std::erase_if(selections,
                [&](const SourceSelection& s) { return is_observed_selection(s) && selection_matches_candidate_id(s, key); });
}

// The family is read only when the source id is absent; a source id that is present but blank does
// not fall back to it. `source_text` must already be lower case, as only the entry's name is
// converted.
bool same_source(const SourceEvidenceCandidate& entry, std::string_view source_text) {
  const std::optional<std::string>& named = entry.source_id ? entry.source_id : entry.source_family;
  return named && unicode_lowercase(trim_unicode_whitespace(*named)) == source_text;
}

}  // namespace

double lookup_lowercase_weight(const std::map<std::string, double>& weights, std::string_view key) {
  // Only the looked-up key is lowered, so the map has to hold lower-case names.
  auto it = weights.find(unicode_lowercase(trim_unicode_whitespace(key)));
  if (it == weights.end()) return 0.0;
  const double value = it->second;
  // NaN is handed on rather than turned into a limit; the evaluation then treats it as no minimum.
  if (std::isnan(value)) return value;
  return std::clamp(value, 0.0, 100.0);
}

bool source_auto_use_allowed(const SourceAutoUseThresholds& thresholds, std::string_view source) {
  if (!thresholds.auto_use_active) return false;
  // An empty map together with the active flag allows every source. Once one source is listed,
  // being listed is what counts, so a source with threshold 0 is still allowed.
  if (thresholds.source_thresholds.empty()) return true;
  return thresholds.source_thresholds.contains(unicode_lowercase(trim_unicode_whitespace(source)));
}

SelectionAuthorityContext empty_selection_authority_context() { return {}; }

// The order matters beyond display: an update without a key takes the front entry as its
// candidate.
std::vector<std::string> collect_snapshot_result_keys(const SourceResultSnapshot& snapshot) {
  std::vector<std::string> keys;
  for (const auto& entry : snapshot.evidence) push_unique_result_key(keys, entry.result_id);
  if (snapshot.selection) push_unique_result_key(keys, snapshot.selection->candidate_id);
  for (const auto& s : snapshot.selections) push_unique_result_key(keys, s.candidate_id);
  for (const auto& c : snapshot.candidates) push_unique_result_key(keys, c.id);
  return keys;
}

std::optional<std::string> resolve_snapshot_result_key(const SourceResultSnapshot& snapshot, std::string_view key) {
  const std::string wanted = match_text(key);
  if (wanted.empty()) return std::nullopt;
  const std::vector<std::string> known = collect_snapshot_result_keys(snapshot);
  // The known keys were trimmed when collected, so lowering them is enough to compare with
  // `wanted`.
  for (const auto& k : known) {
    if (ascii_lower(k) == wanted) return k;
  }
  // No source is passed in, so the key is tried under the rules of each source in this order. The
  // order decides the answer when several sources could read the key.
  for (SourceId source : {SourceId::kerboai, SourceId::discogs, SourceId::bestbuy, SourceId::wikipedia,
                          SourceId::wikidata, SourceId::ebay}) {
    auto normal = normalize_source_result_id(source, key);
    if (!normal) continue;
    const std::string* found = nullptr;
    int matches = 0;
    for (const auto& k : known) {
      if (normalize_source_result_id(source, k) == normal) {
        found = &k;
        ++matches;
      }
    }
    // Two or more known keys with the same normal form are ambiguous, so this source gives no
    // answer and the next one is tried.
    if (matches == 1) return *found;
  }
  return std::nullopt;
}

// The same entry must have a result evidence kind, match the key and hold a field with a non-blank
// name and value. A map such as {"color": "  "} counts as no evidence.
bool has_result_field_evidence(const std::vector<SourceEvidenceCandidate>& evidence, std::string_view key) {
  const std::string lower = match_text(key);
  return std::ranges::any_of(evidence, [&](const SourceEvidenceCandidate& entry) {
    return is_result_evidence_kind_text(entry.evidence_kind) && evidence_for(entry, lower) &&
           !collect_trimmed_field_pairs(entry.field_values).empty();
  });
}

// Replaces all evidence of one key with a single entry. Everything that can be refused is checked
// before `evidence` is touched, so an invalid update leaves the vector unchanged.
EvidenceMergeOutcome merge_selection_evidence(std::vector<SourceEvidenceCandidate>& evidence,
                                              std::string_view source_text, std::string_view key,
                                              const SourceResultSelectionEvidenceUpdate& update) {
  auto pairs = collect_trimmed_field_pairs(update.fieldValues);
  std::ranges::sort(pairs);
  std::map<std::string, std::string> values;
  for (auto& [name, value] : pairs) {
    // Names equal after trimming may repeat with one value but not with two: "color"="red" and "
    // color"="red" collapse into one field, while "red" and "blue" make the update invalid.
    auto [it, inserted] = values.try_emplace(name, value);
    if (!inserted && it->second != value) return EvidenceMergeOutcome::invalid;
  }
  if (values.empty()) return EvidenceMergeOutcome::invalid;

  // The key is lowered but not trimmed, so the caller must pass a trimmed one; evidence_for
  // compares it with trimmed ids.
  const std::string lower = ascii_lower(key);
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    if (evidence_for(evidence[i], lower)) positions.push_back(i);
  }
  // With several entries for the key the merge goes on even if one of them is equal, so that they
  // are folded into one. A differing evidence reference alone does not count as a change.
  if (positions.size() == 1) {
    const auto& only = evidence[positions.front()];
    if (is_result_evidence_kind_text(only.evidence_kind) && only.field_values == values &&
        same_source(only, source_text)) {
      return EvidenceMergeOutcome::unchanged;
    }
  }

  SourceEvidenceCandidate entry;
  entry.support_count = 1;
  entry.source_id = std::string(source_text);
  entry.source_family = std::string(source_text);
  entry.result_id = std::string(key);
  entry.evidence_kind = "scored_result";
  entry.field_values = std::move(values);
  // The reference of the first existing entry comes before the one in the update. With neither, it
  // is built from the source and key: "ebay" and "123" give "ebay.scored.123". The text is copied
  // now because the entry it comes from is erased below.
  std::optional<std::string> raw_ref;
  if (!positions.empty() && evidence[positions.front()].raw_ref) {
    std::string_view existing = trim_unicode_whitespace(*evidence[positions.front()].raw_ref);
    if (!existing.empty()) raw_ref = std::string(existing);
  }
  if (!raw_ref && update.evidenceRef) {
    std::string_view given = trim_unicode_whitespace(*update.evidenceRef);
    if (!given.empty()) raw_ref = std::string(given);
  }
  entry.raw_ref = raw_ref ? std::move(*raw_ref) : std::string(source_text) + ".scored." + std::string(key);

  // No entry before the first match is erased, so this index still holds afterwards. With matches
  // at 1 and 3 among five entries, three remain and the new one goes in at 1.
  const std::size_t at = positions.empty() ? evidence.size() : positions.front();
  std::erase_if(evidence, [&](const SourceEvidenceCandidate& e) { return evidence_for(e, lower); });
  evidence.insert(evidence.begin() + static_cast<std::ptrdiff_t>(std::min(at, evidence.size())), std::move(entry));
  return EvidenceMergeOutcome::changed;
}

// Makes the candidate the primary selection and keeps the list in step by storing the same value
// there. It checks nothing itself; the evaluation has done so before calling.
void apply_selection_to_snapshot(SourceResultSnapshot& snapshot, std::string_view key,
                                 SourceSelectionUseOrigin origin, std::optional<double> assessment,
                                 const std::vector<std::string>& families) {
  SourceSelection chosen;
  auto listed = std::ranges::find_if(snapshot.selections,
                                     [&](const SourceSelection& s) { return selection_matches_candidate_id(s, key); });
  // Starting from the existing selection carries over the fields not set below. The primary copy
  // is preferred to the listed one.
  if (snapshot.selection && selection_matches_candidate_id(*snapshot.selection, key)) {
    chosen = *snapshot.selection;
  } else if (listed != snapshot.selections.end()) {
    chosen = *listed;
  }
  chosen.candidate_id = std::string(key);
  if (chosen.reasons.empty()) {
    chosen.reasons.emplace_back(origin == SourceSelectionUseOrigin::observed ? "Source result observed."
                                                                             : "User selected this source result.");
  }
  chosen.use_origin = origin;
  if (origin == SourceSelectionUseOrigin::observed) {
    // An observed selection without a new score keeps the one it had, whereas a manual choice
    // drops both score and supporting sources.
    if (assessment) chosen.assessment_score = assessment;
    chosen.supporting_source_ids = families;
  } else {
    chosen.assessment_score.reset();
    chosen.supporting_source_ids.clear();
  }
  snapshot.selection = chosen;
  // `listed` is still valid because the vector has not been changed since the search.
  if (listed != snapshot.selections.end()) {
    *listed = std::move(chosen);
  } else {
    snapshot.selections.push_back(std::move(chosen));
  }
}

// Works on the list alone. The caller has to handle the primary selection itself and compare sizes
// to learn whether anything went.
void remove_selections_matching(std::vector<SourceSelection>& selections, const std::optional<std::string>& key,
                                std::optional<SourceSelectionUseOrigin> origin) {
  std::erase_if(selections,
                [&](const SourceSelection& s) { return matches_optional_key(s, key) && origin_passes(s, origin); });
}

SelectionUpdateEvaluation evaluate_source_selection_update(SourceResultSnapshot& snapshot, SourceId source,
                                                           const SourceResultSelectionUseOriginUpdate& update,
                                                           const SelectionAuthorityContext& context) {
  const std::string source_text(source_id_text(source));
  std::optional<std::string> key;
  if (update.resultId) key = std::string(trim_unicode_whitespace(*update.resultId));
  // A blank result id is treated like an absent one.
  const bool has_key = key && !key->empty();
  // Any origin other than manual follows the automatic rules, and an absent `used` means the
  // candidate is to be used.
  const bool observed_like = update.useOrigin != SourceSelectionUseOrigin::manual;
  const bool used = update.used.value_or(true);
  const bool automatic = observed_like && used;
  const bool refresh_only = update.assessmentRefreshOnly.value_or(false);

  SourceResultSnapshot working = snapshot;
  // Reads `working` at the time of the call and finds only keys the snapshot already knows, so an
  // update's evidence cannot bring in a new candidate.
  auto resolved = [&]() -> std::optional<std::string> {
    if (!has_key) return std::nullopt;
    return resolve_snapshot_result_key(working, *key);
  };
  auto derived = [&]() -> std::optional<std::string> {
    auto keys = collect_snapshot_result_keys(working);
    if (keys.empty()) return std::nullopt;
    return keys.front();
  };
  // Only use of a candidate may fall back to the front key. Withdrawals and refreshes call
  // resolved() directly, so they do not pick a candidate by themselves.
  auto candidate = [&]() -> std::optional<std::string> { return has_key ? resolved() : derived(); };
  auto stale = [](Status status) { return SelectionUpdateEvaluation{std::nullopt, false, false, status}; };

  // A user's choice of the candidate lets the update go on without authorisation.
  bool user_choice = false;
  if (automatic) {
    if (auto k = resolved()) user_choice = has_unobserved_selection_for_key(working.selection, working.selections, *k);
  }

  std::optional<AuthorizingScore> authorizing;
  // The update's own score must be valid, yet it authorises nothing: the score that counts is that
  // of the cohort member with the same source and a matching partition. A member without a score
  // is refused like an absent one.
  if (automatic && !user_choice) {
    if (!is_valid_assessment_score(update.assessmentScore)) return stale(Status::invalid_assessment_score);
    const SourceResultPartition scope = normalize_candidate_key_for_source(source, key);
    if (scope.kind == SourceResultPartition::Kind::results) return stale(Status::missing_candidate);
    auto member = std::ranges::find_if(context.cohort_members, [&](const ScoreCohortMember& m) {
      return m.source == source && source_scope_keys_contain(scope, m.persist_keys);
    });
    if (member == context.cohort_members.end() || !member->score) return stale(Status::invalid_assessment_score);
    if (!supporting_sources_valid(source_text, member->supporting_source_ids, context.auto_use_families)) {
      return stale(Status::invalid_supporting_sources);
    }
    const double threshold = lookup_lowercase_weight(context.auto_use_thresholds.source_thresholds, source_text);
    const double score = *member->score;
    // A threshold of 0, an absent one and NaN all mean that any finite score passes. With
    // threshold 70, a score of 70 passes and 69.9 does not.
    const bool meets = std::isfinite(score) && (!(std::isfinite(threshold) && threshold > 0) || score >= threshold);
    if (!meets) return stale(Status::invalid_assessment_score);
    authorizing = AuthorizingScore{{member->request_signature, member->candidate_key},
                                   member->supporting_source_ids, score};
  }

  bool evidence_changed = false;
  // Evidence is merged before the selection is decided, because automatic use requires field
  // evidence for the candidate. Without evidence in the update, the snapshot's own must suffice.
  if (observed_like && used && !refresh_only) {
    auto k = candidate();
    if (!k) return stale(Status::missing_candidate);
    if (update.evidence) {
      auto merged = merge_selection_evidence(working.evidence, source_text, *k, *update.evidence);
      if (merged == EvidenceMergeOutcome::invalid) return stale(Status::missing_evidence);
      evidence_changed = merged == EvidenceMergeOutcome::changed;
    }
    if (!has_result_field_evidence(working.evidence, *k)) return stale(Status::missing_evidence);
  }

  // The cohort's score and sources replace those in the update. If a user's choice skipped the
  // authorisation, the update's values are used and must still pass the checks below.
  const std::optional<double> score = authorizing ? std::optional<double>(authorizing->score) : update.assessmentScore;
  const std::vector<std::string> supporting =
      authorizing ? authorizing->supporting_source_ids
                  : update.supportingSourceIds.value_or(std::vector<std::string>{});
  const std::vector<std::string> families = sorted_source_family_keys(supporting);

  Status status = Status::unchanged;
  if (!refresh_only) {
    std::optional<double> assessment;
    if (automatic) {
      if (!is_valid_assessment_score(score)) return stale(Status::invalid_assessment_score);
      // Automatic use needs at least two families; one source alone is refused.
      if (families.size() < 2) return stale(Status::invalid_supporting_sources);
      assessment = score;
    }
    if (!used) {
      std::optional<std::string> k;
      if (has_key) {
        k = resolved();
        if (!k) return stale(Status::missing_candidate);
      }
      std::optional<SourceSelectionUseOrigin> filter;
      // Unless the scope is all, a withdrawal reaches only its own side: a manual one leaves
      // observed selections in place, and the reverse.
      if (update.clearScope != SourceSelectionClearScope::all) {
        filter = observed_like ? SourceSelectionUseOrigin::observed : SourceSelectionUseOrigin::manual;
      }
      // Worked out before the removal because the primary selection is stored apart from the list
      // and needs its own reset.
      const bool primary_removed =
          working.selection && matches_optional_key(*working.selection, k) && origin_passes(*working.selection, filter);
      const std::size_t before = working.selections.size();
      remove_selections_matching(working.selections, k, filter);
      if (primary_removed) {
        working.selection.reset();
        // The last remaining listed selection that matches moves up. With a key given, that can
        // only be another selection of the same candidate; without one, it is any that survived
        // the filter.
        for (auto it = working.selections.rbegin(); it != working.selections.rend(); ++it) {
          if (matches_optional_key(*it, k)) {
            working.selection = *it;
            break;
          }
        }
      }
      status = primary_removed || working.selections.size() < before ? Status::applied : Status::unchanged;
    } else {
      // Asking again after the merge gives the same candidate even without a key, since the merged
      // entry takes the place of the first entry of its key.
      auto k = candidate();
      if (!k) return stale(Status::missing_candidate);
      // For a manual choice this is the only evidence check, as the merge block above is skipped.
      if (!has_result_field_evidence(working.evidence, *k)) return stale(Status::missing_evidence);
      const auto origin = observed_like ? SourceSelectionUseOrigin::observed : SourceSelectionUseOrigin::manual;
      // This is an unchanged result and not a refusal, so evidence merged above is still kept.
      if (observed_like && has_unobserved_selection_for_key(working.selection, working.selections, *k)) {
        status = Status::unchanged;
      } else if (has_equivalent_selection(working.selection, working.selections, *k, origin, assessment, families)) {
        status = Status::unchanged;
      } else {
        apply_selection_to_snapshot(working, *k, origin, assessment, families);
        status = Status::applied;
      }
    }
  } else {
    if (!observed_like) return stale(Status::unchanged);
    // A single family is refused, but an empty list is accepted and leaves the stored supporting
    // sources as they are.
    if (used && families.size() == 1) return stale(Status::invalid_supporting_sources);
    auto k = resolved();
    if (!k) return stale(Status::missing_candidate);
    if (!used) {
      bool removed = false;
      if (working.selection && selection_matches_candidate_id(*working.selection, *k) &&
          is_observed_selection(*working.selection)) {
        working.selection.reset();
        removed = true;
      }
      const std::size_t before = working.selections.size();
      remove_observed_selections_for_candidate(working.selections, *k);
      removed = removed || working.selections.size() < before;
      // The first listed selection explicitly marked manual moves up, whichever candidate it
      // names. If nothing was removed, the status stays unchanged and this promotion is dropped
      // with the working copy.
      if (!working.selection) {
        auto manual = std::ranges::find_if(working.selections, [](const SourceSelection& s) {
          return s.use_origin == SourceSelectionUseOrigin::manual;
        });
        if (manual != working.selections.end()) working.selection = *manual;
      }
      status = removed ? Status::applied : Status::unchanged;
    } else {
      if (!is_valid_assessment_score(score)) return stale(Status::invalid_assessment_score);
      bool found = false;
      bool changed = false;
      // The primary and listed copies are separate values, so both are visited. `found` tells a
      // missing selection from one already up to date: a stored 82 refreshed with 82 is found but
      // not changed.
      auto refresh = [&](SourceSelection& s) {
        if (!selection_matches_candidate_id(s, *k) || !is_observed_selection(s)) return;
        found = true;
        if (!(is_valid_assessment_score(s.assessment_score) && *s.assessment_score == *score)) {
          s.assessment_score = score;
          changed = true;
        }
        if (!families.empty() && s.supporting_source_ids != families) {
          s.supporting_source_ids = families;
          changed = true;
        }
      };
      if (working.selection) refresh(*working.selection);
      for (auto& s : working.selections) refresh(s);
      if (!found) return stale(Status::missing_selection);
      status = changed ? Status::applied : Status::unchanged;
    }
  }
  if (status != Status::applied && status != Status::unchanged) return stale(status);

  bool stamped = false;
  if (authorizing) {
    if (auto k = resolved()) {
      auto stamp = [&](SourceSelection& s) {
        if (selection_matches_candidate_id(s, *k) && is_observed_selection(s)) {
          // The stamp call stands before `||` so that it runs for each matching selection, even
          // after one has reported a change.
          stamped = stamp_authorizing_score_reference(authorizing->reference, s) || stamped;
        }
      };
      for (auto& s : working.selections) stamp(s);
      if (working.selection) stamp(*working.selection);
    }
  }

  SelectionUpdateEvaluation result;
  result.authorizing_score = authorizing;
  // Each of the three causes is enough. New evidence alone gives applied with `selection_changed`
  // false, and a new stamp turns an otherwise unchanged selection into a changed one.
  if (status == Status::applied || stamped || evidence_changed) {
    result.status = Status::applied;
    result.selection_changed = status == Status::applied || stamped;
    result.evidence_changed = evidence_changed;
    snapshot = std::move(working);
  } else {
    result.status = Status::unchanged;
  }
  return result;
}

bool clear_snapshot_selections(SourceResultSnapshot& snapshot, SourceId source,
                               const SelectionAuthorityContext& context) {
  // The ids are copied first because each evaluation below may replace the snapshot's selections.
  std::vector<std::string> ids;
  auto add = [&](const SourceSelection& s) {
    if (s.candidate_id && std::ranges::find(ids, *s.candidate_id) == ids.end()) ids.push_back(*s.candidate_id);
  };
  if (snapshot.selection) add(*snapshot.selection);
  for (const auto& s : snapshot.selections) add(s);
  bool changed = false;
  for (const auto& id : ids) {
    SourceResultSelectionUseOriginUpdate withdrawal;
    withdrawal.sourceId = std::string(source_id_text(source));
    withdrawal.resultId = id;
    withdrawal.useOrigin = SourceSelectionUseOrigin::observed;
    withdrawal.assessmentRefreshOnly = false;
    // A withdrawal is not automatic use, so it needs no score and works with an empty context. A
    // blank id counts as no key and, with scope all, clears every selection at once.
    withdrawal.used = false;
    withdrawal.clearScope = SourceSelectionClearScope::all;
    // The evaluation stands before `||`, otherwise the first success would skip the remaining ids.
    changed = evaluate_source_selection_update(snapshot, source, withdrawal, context).selection_changed || changed;
  }
  return changed;
}

}  // namespace kerbonix::sources::pipeline
