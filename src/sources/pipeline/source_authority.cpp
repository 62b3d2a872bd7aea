/*
 * Moves selections and the evidence behind them between a snapshot and its authority, and compares
 * two authorities. Selections and evidence meet through one match key, on which the split, the
 * merge and the pruning all rely. Reconciling is built from the other steps: it prunes, strips a
 * scratch snapshot, then splits that again so the evidence of dropped selections goes with them.
 */
#include "sources/pipeline/source_authority.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/source_selection_rules.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// An absent number equals only another absent one, so a missing score and a score of 0 count as
// different.
bool optional_numbers_equal(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;  // NaN never equal, 0 == -0
}

bool optional_json_equal(const std::optional<Json>& a, const std::optional<Json>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || json_values_equal(*a, *b);
}

// Copies of the entries behind the selected candidates, each distinct entry once.
std::vector<SourceEvidenceCandidate> take_selected_evidence(const std::vector<SourceEvidenceCandidate>& evidence,
                                                            const std::set<std::string>& selected) {
  // Distinct is judged by same_evidence over the whole entry, so two entries for one result that
  // differ only in score or raw_ref both stay.
  return records::select_evidence_of_candidates(
      evidence, selected, [](const SourceEvidenceCandidate& e) -> const std::optional<std::string>& { return e.result_id; },
      [](const SourceEvidenceCandidate& a, const SourceEvidenceCandidate& b) { return same_evidence(a, b); });
}

}  // namespace

// Compares by structure but keeps number kinds apart: a signed 1 equals an unsigned 1 but not 1.0,
// which the library's own == would accept. Containers are walked by hand so that this holds at
// each depth.
bool json_values_equal(const Json& a, const Json& b) {
  using T = Json::value_t;
  const T ta = a.type();
  const T tb = b.type();
  // Integers of either sign are one kind; floats another.
  auto is_integer = [](T t) { return t == T::number_integer || t == T::number_unsigned; };
  if (is_integer(ta) && is_integer(tb)) return a == b;
  if (ta != tb) return false;
  switch (ta) {
    case T::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        // Object keys are unique, so equal sizes and each key of a found in b already prove the
        // key sets equal; no pass over b is needed.
        auto other = b.find(it.key());
        if (other == b.end() || !json_values_equal(*it, *other)) return false;
      }
      return true;
    }
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_values_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case T::number_float: return a.get<double>() == b.get<double>();
    default: return a == b;
  }
}

bool same_selection(const SourceSelection& a, const SourceSelection& b) {
  return a.candidate_id == b.candidate_id && optional_numbers_equal(a.assessment_score, b.assessment_score) &&
         a.supporting_source_ids == b.supporting_source_ids && optional_numbers_equal(a.score, b.score) &&
         a.reasons == b.reasons && optional_json_equal(a.metadata, b.metadata) && a.use_origin == b.use_origin;
}

bool same_evidence(const SourceEvidenceCandidate& a, const SourceEvidenceCandidate& b) {
  return a.source_id == b.source_id && a.source_family == b.source_family && a.display_label == b.display_label &&
         a.result_id == b.result_id && a.result_status == b.result_status && a.evidence_kind == b.evidence_kind &&
         a.field_values == b.field_values && a.support_count == b.support_count &&
         optional_numbers_equal(a.score, b.score) && a.raw_ref == b.raw_ref;
}

std::optional<std::string> selection_match_key(const std::optional<std::string>& id) {
  return records::source_selection_match_key(id);
}

std::set<std::string> collect_selected_candidate_ids(const std::optional<SourceSelection>& selection,
                                                     std::span<const SourceSelection> selections) {
  // A set, because the primary selection is often listed as well and must count once. Selections
  // with a blank id add nothing.
  std::set<std::string> ids;
  for (const auto& entry : selections) {
    if (auto key = selection_match_key(entry.candidate_id)) ids.insert(std::move(*key));
  }
  if (selection) {
    if (auto key = selection_match_key(selection->candidate_id)) ids.insert(std::move(*key));
  }
  return ids;
}

std::pair<SourceResultSnapshot, SourceSelectionAuthority> split_source_selection_authority(
    SourceResultSnapshot snapshot) {
  SourceSelectionAuthority authority;
  // Exchange leaves the snapshot's primary empty; a plain move would leave an engaged optional
  // around a moved-from selection.
  authority.selection = std::exchange(snapshot.selection, std::nullopt);
  authority.selections = std::exchange(snapshot.selections, {});
  // The ids are collected from the authority because the snapshot has just given up its
  // selections. The evidence is copied, and this has to happen before the snapshot is moved out
  // below.
  authority.selected_evidence = take_selected_evidence(
      snapshot.evidence, collect_selected_candidate_ids(authority.selection, authority.selections));
  return {std::move(snapshot), std::move(authority)};
}

void prune_selected_evidence(SourceSelectionAuthority& authority) {
  authority.selected_evidence = take_selected_evidence(
      authority.selected_evidence, collect_selected_candidate_ids(authority.selection, authority.selections));
}

void apply_source_selection_authority(SourceResultSnapshot& snapshot, SourceSelectionAuthority authority) {
  // Pruning comes first so that evidence of a result no longer selected cannot push out the
  // snapshot's own entries for it.
  prune_selected_evidence(authority);
  std::set<std::string> frozen;
  for (const auto& entry : authority.selected_evidence) {
    if (auto key = selection_match_key(entry.result_id)) frozen.insert(std::move(*key));
  }
  // Without frozen evidence the snapshot's entries stay as they are, even those of selected
  // results.
  if (!frozen.empty()) {
    std::vector<SourceEvidenceCandidate> evidence;
    evidence.reserve(snapshot.evidence.size() + authority.selected_evidence.size());
    for (auto& entry : snapshot.evidence) {
      auto key = selection_match_key(entry.result_id);
      // An entry without a match key is never displaced. Snapshot evidence for "a1" and "b2" with
      // frozen evidence for "A1" becomes "b2", "A1", since the keys ignore ASCII case.
      if (key && frozen.contains(*key)) continue;
      evidence.push_back(std::move(entry));
    }
    for (auto& entry : authority.selected_evidence) evidence.push_back(std::move(entry));
    snapshot.evidence = std::move(evidence);
  }
  // Replaces both fields even when the authority holds no selections, which clears those of the
  // snapshot.
  snapshot.selection = std::move(authority.selection);
  snapshot.selections = std::move(authority.selections);
}

bool strip_observed_selections(SourceResultSnapshot& snapshot) {
  using Origin = SourceSelectionUseOrigin;
  bool changed = false;
  // Reports a change only when there was something to remove, so a second run over the same
  // snapshot returns false.
  auto strip_assessment = [&changed](SourceSelection& selection) {
    if (selection.assessment_score) {
      selection.assessment_score.reset();
      changed = true;
    }
    if (!selection.supporting_source_ids.empty()) {
      selection.supporting_source_ids.clear();
      changed = true;
    }
  };
  if (snapshot.selection) {
    if (snapshot.selection->use_origin == Origin::observed) {
      snapshot.selection.reset();
      changed = true;
    } else {
      strip_assessment(*snapshot.selection);
    }
  }
  const std::size_t before = snapshot.selections.size();
  std::erase_if(snapshot.selections, [](const SourceSelection& s) { return s.use_origin == Origin::observed; });
  changed = changed || snapshot.selections.size() != before;
  for (auto& selection : snapshot.selections) strip_assessment(selection);
  // Runs after the stripping, so the promoted copy carries no assessment data. The listed entry
  // stays in the list, and the first manual one in list order wins.
  if (!snapshot.selection) {
    for (const auto& selection : snapshot.selections) {
      if (selection.use_origin == Origin::manual) {
        snapshot.selection = selection;
        changed = true;
        break;
      }
    }
  }
  return changed;
}

SourceSelectionAuthority reconcile_source_selection_authority(SourceSelectionAuthority authority,
                                                              std::int64_t material_revision,
                                                              std::int64_t based_on_material_revision) {
  prune_selected_evidence(authority);
  // With the same material the assessments still hold, so pruning is all that is done. Any
  // difference counts, whether the revision is higher or lower.
  if (material_revision == based_on_material_revision) return authority;
  // The stripping works on snapshots, so a scratch one carries the authority through it.
  SourceResultSnapshot scratch;
  scratch.selection = std::move(authority.selection);
  scratch.selections = std::move(authority.selections);
  scratch.evidence = std::move(authority.selected_evidence);
  (void)strip_observed_selections(scratch);
  // The split gathers evidence for the surviving selections only. With an authority based on
  // revision 3 and material at 4, an observed "a" and a manual "b" become "b" alone, without its
  // score and with only its own evidence.
  return split_source_selection_authority(std::move(scratch)).second;
}

// An entry whose score is NaN equals nothing, not even itself, so an authority holding one
// compares unequal to its own copy.
bool source_selection_authorities_equal(const SourceSelectionAuthority& a, const SourceSelectionAuthority& b) {
  if (a.selection.has_value() != b.selection.has_value()) return false;
  if (a.selection && !same_selection(*a.selection, *b.selection)) return false;
  if (a.selections.size() != b.selections.size()) return false;
  for (std::size_t i = 0; i < a.selections.size(); ++i) {
    if (!same_selection(a.selections[i], b.selections[i])) return false;
  }
  if (a.selected_evidence.size() != b.selected_evidence.size()) return false;
  // Each entry of b may be paired once. Without this, {x, x, y} and {x, y, y} would pass as equal,
  // having the same size and the same distinct entries.
  std::vector<bool> paired(b.selected_evidence.size(), false);
  for (const auto& entry : a.selected_evidence) {
    bool found = false;
    for (std::size_t j = 0; j < b.selected_evidence.size(); ++j) {
      if (!paired[j] && same_evidence(entry, b.selected_evidence[j])) {
        paired[j] = true;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::string serialize_source_selection_authority(const SourceSelectionAuthority& authority) {
  return records::encode_text(authority);
}

Result<SourceSelectionAuthority> parse_source_selection_authority_json(std::string_view text) {
  return records::decode_text<SourceSelectionAuthority>(text);
}

Json source_selection_authority_to_json_value(const SourceSelectionAuthority& authority) {
  return records::to_json_value(authority);
}

}  // namespace kerbonix::sources::pipeline
