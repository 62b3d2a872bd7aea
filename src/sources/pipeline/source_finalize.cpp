/*
 * Saves a new source result, or only a new set of selections, on top of what is stored for a
 * listing and source. Both paths read the stored state, check the authority revision the caller
 * expects, commit, and then record an event if asked. The material path first settles the new
 * snapshot's selections against the stored ones. The selection path needs existing material and
 * builds its authority in an otherwise empty snapshot, so that only the evidence sent with it
 * counts.
 */
#include "sources/pipeline/source_finalize.hpp"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {

std::unexpected<db::DbError> fail_with(std::string message) { return std::unexpected(db::layer_error(std::move(message))); }

std::optional<std::string> key_of(const SourceSelection& s) { return selection_match_key(s.candidate_id); }

bool has_evidence_of(const std::vector<SourceEvidenceCandidate>& evidence, const std::string& key) {
  return std::ranges::any_of(evidence, [&](const auto& e) { return evidence_result_id_equals_key(key, e); });
}

// A result's evidence is unchanged when the stored snapshot has some and the
// new one holds the same entries, in any order; labels, raw references and
// scores play no part.
bool evidence_unchanged(const SourceResultSnapshot& previous, const SourceResultSnapshot& next, const std::string& key) {
  const auto before = evidence_keys_for_result(key, previous.evidence);
  return !before.empty() && before == evidence_keys_for_result(key, next.evidence);
}

// A manual selection carries no assessment data, so score and supporting sources go together with
// the change of origin; reasons and metadata stay.
void make_manual(SourceSelection& s) {
  s.use_origin = SourceSelectionUseOrigin::manual;
  s.assessment_score.reset();
  s.supporting_source_ids.clear();
}

// Fresh items replace stored ones of the same key in place and new ones go to the end: stored [a,
// b] with fresh [b2, c], where b2 has the key of b, gives [a, b2, c]. An item without a key can't
// be matched and is always appended.
template <class Item, class KeyOf>
std::vector<Item> merge_by_key(std::vector<Item> stored, const std::vector<Item>& fresh, KeyOf key_of_item) {
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (auto k = key_of_item(stored[i])) index[*k] = i;
  }
  for (const auto& item : fresh) {
    auto k = key_of_item(item);
    if (!k) {
      stored.push_back(item);
      continue;
    }
    if (auto it = index.find(*k); it != index.end()) {
      stored[it->second] = item;
    } else {
      // The size is read before the push, which makes it the index of the item about to be added.
      index[*k] = stored.size();
      stored.push_back(item);
    }
  }
  return stored;
}

}  // namespace

std::string authority_changed_message(std::int64_t expected, std::int64_t current) {
  return fmt::format(
      "Source-result authority changed before this update could be saved (expected revision {}, current revision {}).",
      expected, current);
}

SourceResultSnapshot empty_source_result_snapshot() { return {}; }

Result<void> validate_selected_result_evidence(const SourceResultSnapshot& snapshot) {
  // Only a snapshot with no evidence at all can fail. Once any entry exists, the selections are
  // not matched against it one by one; a selection with a blank id does not count as selecting.
  if (!snapshot.evidence.empty()) return {};
  bool selects = snapshot.selection && key_of(*snapshot.selection).has_value();
  for (const auto& s : snapshot.selections) selects = selects || key_of(s).has_value();
  if (selects) return fail("selected result has no evidence");
  return {};
}

// Turns a reason into an error with the full sentence; no reason means success.
Result<void> invalid_selection_authority_message(const std::optional<std::string>& reason) {
  if (!reason) return {};
  return fail("Invalid source-selection authority: " + *reason + ".");
}

// Keeps results of an earlier answer when the same query is asked again, so a shorter second
// answer does not lose them. If either request or its query is missing, or they differ, the new
// snapshot is left untouched.
void merge_same_request_results(const SourceResultSnapshot& previous, SourceResultSnapshot& next, SourceId source) {
  if (!previous.request_context || !next.request_context) return;
  const auto& p = *previous.request_context;
  const auto& n = *next.request_context;
  if (!p.query || !n.query) return;
  const std::string pq = ascii_lower(trim_unicode_whitespace(*p.query));
  const std::string nq = ascii_lower(trim_unicode_whitespace(*n.query));
  // Two blank queries are not the same request. "Lamp " and "lamp" are, provided their
  // query_source matches too.
  if (pq.empty() || nq.empty() || pq != nq || p.query_source != n.query_source) return;
  next.candidates = merge_by_key(previous.candidates, next.candidates, [&](const SourceCandidate& c) {
    return c.id ? normalize_source_result_id(source, *c.id) : std::nullopt;
  });
  next.evidence = merge_by_key(previous.evidence, next.evidence, [&](const SourceEvidenceCandidate& e) {
    return e.result_id ? normalize_source_result_id(source, *e.result_id) : std::nullopt;
  });
}

// Picks and selections are compared by the first part of their parsed scope key, but the result
// holds match keys, because that is what reconcile_source_selections looks up. Observed selections
// are left out, and a pick that does not parse is ignored.
std::set<std::string> seller_pick_keys(const SourceResultSnapshot& next, SourceId source,
                                       std::span<const std::string> seller_picks) {
  std::set<std::string> picked;
  for (const auto& pick : seller_picks) {
    if (auto scope = parse_candidate_scope_key(source, pick)) picked.insert(std::move(scope->first));
  }
  std::set<std::string> keys;
  if (picked.empty()) return keys;
  auto note = [&](const SourceSelection& s) {
    if (!s.candidate_id || is_observed_selection(s)) return;
    auto scope = parse_candidate_scope_key(source, *s.candidate_id);
    auto k = key_of(s);
    if (scope && k && picked.contains(scope->first)) keys.insert(std::move(*k));
  };
  for (const auto& s : next.selections) note(s);
  if (next.selection) note(*next.selection);
  return keys;
}

// Works in four steps: index the stored selections by match key, settle origin and assessment of
// each new one against them, carry over stored ones the new snapshot lacks, then choose the
// primary. With selection_mutation the caller's set is final, so a selection missing from it stays
// removed.
void reconcile_source_selections(const SourceResultSnapshot& previous, SourceResultSnapshot& next,
                                 bool selection_mutation, const std::set<std::string>& seller_pick_keys) {
  std::map<std::string, SourceSelection> stored;
  std::vector<std::string> stored_order;
  auto note = [&](const SourceSelection& s) {
    auto k = key_of(s);
    if (!k) return;
    auto it = stored.find(*k);
    if (it == stored.end()) {
      stored.emplace(*k, s);
      stored_order.push_back(*k);
    } else if (is_observed_selection(it->second) && !is_observed_selection(s)) {
      // The same key may be stored twice, listed and as primary. A selection that is not observed
      // wins over an observed one, so the seller's choice is not lost to the automation's copy.
      it->second = s;
    }
  };
  for (const auto& s : previous.selections) note(s);
  if (previous.selection) note(*previous.selection);

  std::map<std::string, bool> unchanged;
  for (const auto& k : stored_order) unchanged[k] = evidence_unchanged(previous, next, k);

  auto reconcile = [&](SourceSelection& x) {
    auto k = key_of(x);
    if (!k) return;
    auto it = stored.find(*k);
    if (it == stored.end()) {
      // A selection not stored before keeps its observed origin and own assessment; any other
      // origin becomes manual.
      if (!is_observed_selection(x)) make_manual(x);
      return;
    }
    const SourceSelection& before = it->second;
    // The seller's own apply of what the automation had chosen makes it the
    // seller's pick; left observed it would wait for a score it never gets.
    if (!is_observed_selection(before) || (!is_observed_selection(x) && seller_pick_keys.contains(*k))) {
      make_manual(x);
      return;
    }
    // A stored observed selection stays observed even if the new snapshot labels it otherwise;
    // only a seller pick, handled above, changes that.
    x.use_origin = SourceSelectionUseOrigin::observed;
    // The earlier assessment still applies when the evidence is the same or only selections were
    // changed. It fills gaps only: a valid incoming score is kept, and an invalid one falls back
    // to the stored score, or to none if that is invalid too.
    if (unchanged[*k] || selection_mutation) {
      if (!is_valid_assessment_score(x.assessment_score)) {
        x.assessment_score = is_valid_assessment_score(before.assessment_score) ? before.assessment_score : std::nullopt;
      }
      if (x.supporting_source_ids.empty()) x.supporting_source_ids = before.supporting_source_ids;
    } else {
      // Changed evidence voids the assessment, including one that came with the new snapshot.
      x.assessment_score.reset();
      x.supporting_source_ids.clear();
    }
  };
  for (auto& s : next.selections) reconcile(s);
  if (next.selection) reconcile(*next.selection);

  if (!selection_mutation) {
    for (const auto& k : stored_order) {
      auto selected = [&](const SourceSelection& s) { return key_of(s) == k; };
      // Being the primary alone is enough to count as present, even when the list does not hold
      // it.
      if (std::ranges::any_of(next.selections, selected) || (next.selection && selected(*next.selection))) continue;
      SourceSelection carried = stored.at(k);
      if (is_observed_selection(carried)) {
        // An observed selection lives only as long as the new material still has evidence for its
        // result.
        if (!has_evidence_of(next.evidence, k)) continue;
        if (!evidence_unchanged(previous, next, k)) {
          carried.assessment_score.reset();
          carried.supporting_source_ids.clear();
        }
        next.selections.push_back(std::move(carried));
      } else {
        // A manual selection outlives its result. The old evidence is copied over with it, as it
        // would otherwise have nothing behind it in the new snapshot.
        if (!has_evidence_of(next.evidence, k)) {
          std::ranges::move(clone_evidence_for_result(k, previous.evidence), std::back_inserter(next.evidence));
        }
        make_manual(carried);
        next.selections.push_back(std::move(carried));
      }
    }
  }

  std::optional<SourceSelection> primary = std::move(next.selection);
  next.selection.reset();
  std::optional<std::string> primary_key = primary ? key_of(*primary) : std::nullopt;
  // The stored primary is a fallback for new material that names none. In a selection mutation an
  // empty primary is taken as meant.
  if (!primary_key && !selection_mutation && previous.selection) primary_key = key_of(*previous.selection);
  if (!primary_key) return;
  for (const auto& s : next.selections) {
    // The listed copy is preferred, so primary and list agree. If the fallback key was stored for
    // an observed "a" whose evidence is gone, "a" was not carried over and no primary remains.
    if (key_of(s) == primary_key) {
      next.selection = s;
      return;
    }
  }
  // A primary named by the new snapshot but absent from its list is kept on its own.
  if (primary && key_of(*primary) == primary_key) next.selection = std::move(primary);
}

void carry_authorizing_score_references(const SourceResultSnapshot& previous, SourceResultSnapshot& next) {
  std::map<std::string, std::pair<double, AuthorizingScoreRef>> collected;
  auto collect = [&](const SourceSelection& s) {
    if (!is_observed_selection(s) || !is_valid_assessment_score(s.assessment_score)) return;
    auto k = key_of(s);
    auto ref = authorizing_score_reference(s);
    if (k && ref) collected[*k] = {*s.assessment_score, std::move(*ref)};
  };
  for (const auto& s : previous.selections) collect(s);
  // Collected last, so the primary's score and reference replace those of a listed copy with the
  // same key.
  if (previous.selection) collect(*previous.selection);
  if (collected.empty()) return;
  auto carry = [&](SourceSelection& s) {
    if (!is_observed_selection(s) || authorizing_score_reference(s)) return;
    auto k = key_of(s);
    if (!k) return;
    auto it = collected.find(*k);
    // The reference belongs to one exact score, so it is stamped only where the score is
    // identical; a changed score must not inherit it.
    if (it == collected.end() || !is_valid_assessment_score(s.assessment_score) ||
        *s.assessment_score != it->second.first) {
      return;
    }
    stamp_authorizing_score_reference(it->second.second, s);
  };
  for (auto& s : next.selections) carry(s);
  if (next.selection) carry(*next.selection);
}

db::DbResult<void> record_source_finalize_event(db::Connection& conn, std::string_view listing_id, SourceId source,
                                                const SourceResultSnapshot& snapshot,
                                                const SourceFinalizeOptions& options,
                                                const SourceResultRevisions& revisions) {
  // Absent values are written as null, so the payload has the same keys for each event. Only the
  // primary selection is included, not the list or the evidence.
  Json payload = Json::object();
  payload["authority_revision"] = revisions.authority_revision;
  payload["based_on_material_revision"] = revisions.based_on_material_revision;
  payload["material_revision"] = revisions.material_revision;
  payload["notes"] = snapshot.notes;
  payload["projection_revision"] = revisions.projection_revision;
  payload["request_context"] =
      snapshot.request_context ? records::to_json_value(*snapshot.request_context) : Json(nullptr);
  payload["selection"] = snapshot.selection ? records::to_json_value(*snapshot.selection) : Json(nullptr);
  payload["status"] = records::enum_text(snapshot.status);
  TRY(insert_listing_source_event(conn, listing_id, source, options.event_type, snapshot.run_id, payload));
  return {};
}

db::DbResult<SourceResultRevisions> finalize_source_result_material(db::Connection& conn, std::string_view listing_id,
                                                                    SourceId source, SourceResultSnapshot snapshot,
                                                                    const SourceFinalizeOptions& options) {
  auto fetched = fetch_source_result_state(conn, listing_id, source);
  std::optional<SourceResultStateRow> state;
  bool unreadable = false;
  if (fetched) {
    state = std::move(*fetched);
  } else if (fetched.error().code == 0) {
    // A stored row the reader rejects is replaced as if this were the first
    // result: one corrupt row must not wedge the pair for good.
    unreadable = true;
  } else {
    return std::unexpected(fetched.error());
  }
  if (options.expected_authority_revision) {
    // A missing row, an unreadable row and a row without a revision all count as 0, so a caller
    // expecting 0 passes for a first result while one expecting 5 is refused.
    const std::int64_t current = state ? state->authority_revision.value_or(0) : 0;
    if (*options.expected_authority_revision != current) {
      return fail_with(authority_changed_message(*options.expected_authority_revision, current));
    }
  }
  if (state) {
    // If the stored snapshot does not decode there is nothing to reconcile with, and the new one
    // is committed as it was sent.
    if (auto previous = decode_state_snapshot(*state)) {
      // Merging has to come before reconciling, which checks the new snapshot's evidence: a stored
      // observed selection whose result is only in the earlier answer would otherwise be dropped.
      if (options.rekey_selections) merge_same_request_results(*previous, snapshot, source);
      reconcile_source_selections(*previous, snapshot, options.selection_mutation,
                                  seller_pick_keys(snapshot, source, options.seller_picks));
      // Comes after reconciling, which may fill in the stored score; only then can the scores
      // match and the reference be carried.
      if (options.selection_mutation) carry_authorizing_score_references(*previous, snapshot);
    }
  }
  SourceResultRevisions revisions = TRY(commit_source_result_material(
      conn, listing_id, source, snapshot, options.selection_mutation || unreadable));
  // The event follows the commit because its payload reports the revisions the commit returned.
  if (options.record_event) TRY(record_source_finalize_event(conn, listing_id, source, snapshot, options, revisions));
  return revisions;
}

db::DbResult<SourceResultRevisions> finalize_source_selection_authority(db::Connection& conn,
                                                                        std::string_view listing_id, SourceId source,
                                                                        SourceSelectionAuthority authority,
                                                                        const SourceFinalizeOptions& options) {
  if (!options.selection_mutation) return fail_with(std::string(kSelectionMutationRequiredMessage));
  // Stricter than the material path: any read error ends the call, and so does a missing row,
  // since selections can only attach to existing material.
  auto state = TRY(fetch_source_result_state(conn, listing_id, source));
  const std::string_view source_text = source_id_text(source);
  if (!state) return fail_with(missing_material_message(listing_id, source_text));
  if (options.expected_authority_revision) {
    const std::int64_t current = state->authority_revision.value_or(0);
    if (*options.expected_authority_revision != current) {
      return fail_with(authority_changed_message(*options.expected_authority_revision, current));
    }
  }
  auto decoded = decode_state_snapshot(*state);
  if (!decoded) return fail_with(decoded.error().message);
  SourceResultSnapshot previous = std::move(*decoded);

  // Starting from an empty snapshot leaves only the authority's own evidence for the check below.
  // Had the stored snapshot been used, its entries would hide an authority that selects a result
  // but brings no evidence.
  SourceResultSnapshot candidate = empty_source_result_snapshot();
  apply_source_selection_authority(candidate, std::move(authority));
  // Has to precede the split so that the stamped references are part of the authority that gets
  // stored.
  carry_authorizing_score_references(previous, candidate);
  if (auto checked = validate_selected_result_evidence(candidate); !checked) {
    if (auto refused = invalid_selection_authority_message(checked.error().message); !refused) {
      return fail_with(std::move(refused.error().message));
    }
  }
  // Splitting again yields the normalized authority, with evidence for selected results only and
  // each entry once.
  SourceSelectionAuthority split = split_source_selection_authority(std::move(candidate)).second;

  // Serves the event alone, which takes notes, status, request context and run id from the stored
  // snapshot and the primary from the new authority. The authority is passed as a copy because the
  // commit still needs it.
  apply_source_selection_authority(previous, split);
  const std::string timestamp = now_rfc3339();
  SourceResultRevisions revisions = TRY(commit_source_selection_authority(conn, listing_id, source, split, timestamp));
  if (options.record_event) TRY(record_source_finalize_event(conn, listing_id, source, previous, options, revisions));
  return revisions;
}

}  // namespace kerbonix::sources::pipeline
