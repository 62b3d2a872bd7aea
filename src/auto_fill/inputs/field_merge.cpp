/*
 * Merges the spellings of each field in a plan snapshot and builds the field rows with their
 * ranked values. merge_auto_fill_field_spellings folds fields that share a key into the first of
 * them and orders the result. index_candidates_by_field records how well sources support each
 * decided value, and collect_auto_fill_field_rows looks that up while building a row. Index and
 * lookup both go through candidate_index_key, so their keys must stay the same.
 */
#include "auto_fill/inputs/field_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "core/utf8_text.hpp"
#include "auto_fill/inputs/supported_value.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {

// Folds a later spelling of a field into the earlier one, which keeps its path. A current value is
// taken over only where the earlier one is blank, and a review needed by either is needed by the
// result.
void fold_auto_fill_field(auto_fill::model::AutoFillPlanSnapshotField& earlier,
                          const auto_fill::model::AutoFillPlanSnapshotField& later) {
  if (trim_unicode_whitespace(earlier.current_value).empty() && !trim_unicode_whitespace(later.current_value).empty()) {
    earlier.current_value = later.current_value;
  }
  // Both decisions join the candidates before one of them is chosen, so the losing decision
  // remains available as a candidate.
  if (earlier.decision) push_unique_auto_fill_candidate(earlier.candidates, *earlier.decision);
  if (later.decision) {
    push_unique_auto_fill_candidate(earlier.candidates, *later.decision);
    // The later decision wins only with a strictly higher score, a missing score counting as 0:
    // 0.8 replaces 0.6, while 0.6 against 0.6 keeps the earlier one.
    if (!earlier.decision || later.decision->score.value_or(0.0) > earlier.decision->score.value_or(0.0)) {
      earlier.decision = later.decision;
    }
  }
  earlier.candidates.insert(earlier.candidates.end(), later.candidates.begin(), later.candidates.end());
  earlier.review_needed = earlier.review_needed || later.review_needed;
}

std::vector<auto_fill::model::AutoFillPlanSnapshotField> merge_auto_fill_field_spellings(
    const std::vector<auto_fill::model::AutoFillPlanSnapshotField>& fields) {
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> merged;
  std::unordered_map<std::string, std::size_t> position_of_key;
  for (const auto& field : fields) {
    // A path without a field key stands for itself, so it merges only with an identical path.
    std::string key = auto_fill_field_key(field.field_path).value_or(field.field_path);
    // merged.size() is the position the field takes if its key is new; for a known key the slot
    // keeps the position of the first spelling.
    const auto [slot, inserted] = position_of_key.try_emplace(std::move(key), merged.size());
    if (inserted) {
      merged.push_back(field);
    } else {
      fold_auto_fill_field(merged[slot->second], field);
    }
  }
  const auto keys = index_field_keys(merged, 0);
  std::vector<std::size_t> order(merged.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions instead of the fields, since keys is indexed by each field's place in merged.
  // Equal keys fall back to their position, which makes the order definite.
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (keys[a].key != keys[b].key) return keys[a].key < keys[b].key;
    return keys[a].position < keys[b].position;
  });
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> ordered;
  ordered.reserve(merged.size());
  // order holds each position once, so no field is moved from twice.
  for (std::size_t i : order) ordered.push_back(std::move(merged[i]));
  return ordered;
}

namespace {

// A field's key for the candidate index: its field key, else its trimmed,
// lower-cased path.
std::string candidate_index_key(std::string_view field_path) {
  if (auto key = auto_fill_field_key(field_path)) return *key;
  std::string path(trim_unicode_whitespace(field_path));
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

}  // namespace

// Maps each decided field to the match form of its value and the highest support found for it.
// Fields without a decision, or whose value has no match form, get no entry.
FieldCandidateIndex index_candidates_by_field(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields) {
  FieldCandidateIndex index;
  for (const auto& field : fields) {
    if (!field.decision) continue;
    std::string value_key = field_value_key(trim_unicode_whitespace(field.decision->value));
    if (value_key.empty()) continue;
    FieldCandidateInfo info{value_key, 0};
    for (const auto& candidate : field.candidates) {
      if (field_value_key(trim_unicode_whitespace(candidate.value)) != value_key) continue;
      // Takes the larger of the two counts over the candidates that match the decided value.
      // Matching candidates with counts (2, 5) and (3, 1) give 5; a missing count is 0, and with
      // no match the support stays 0.
      info.max_source_support =
          std::max(info.max_source_support, std::max(candidate.support_count.value_or(0), candidate.source_result_count.value_or(0)));
    }
    std::string key = candidate_index_key(field.field_path);
    if (key.empty()) continue;
    // try_emplace leaves an existing entry alone, so the first decided field of a key wins.
    index.try_emplace(std::move(key), std::move(info));
  }
  return index;
}

std::vector<AutoFillFieldRow> collect_auto_fill_field_rows(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields,
                                                           const std::set<std::string>& tag_keys,
                                                           const FieldCandidateIndex& index) {
  std::vector<AutoFillFieldRow> rows;
  rows.reserve(fields.size());
  for (const auto& field : fields) {
    AutoFillFieldRow row;
    row.field_path = field.field_path;
    row.current_value = field.current_value;
    row.candidates = field.candidates;
    row.decision = field.decision;
    row.review_needed = field.review_needed;
    row.multi_value = is_tag_item_specific_path(field.field_path, tag_keys);
    std::optional<FieldCandidateInfo> info;
    // A field missing from the index passes no info at all, which differs from an entry with a
    // support of 0.
    if (auto found = index.find(candidate_index_key(field.field_path)); found != index.end()) info = found->second;
    row.ranked_values = build_field_value_rows(field, row.multi_value, info);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Stops at the first row whose candidates or decision yield a known source value. Rows whose path
// has no field key are not considered.
bool rows_have_known_source_values(std::span<const AutoFillFieldRow> rows) {
  for (const auto& row : rows) {
    if (!auto_fill_field_key(row.field_path)) continue;
    // Works on a copy, so the decision can be tested along with the candidates without being added
    // to the row.
    std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate> candidates = row.candidates;
    if (row.decision) {
      auto_fill::model::AutoFillPlanSnapshotCandidate decided;
      decided.value = row.decision->value;
      decided.source = row.decision->source;
      decided.score = row.decision->score;
      decided.reasons = row.decision->reasons;
      decided.evidence_ref = row.decision->evidence_ref;
      candidates.push_back(std::move(decided));
    }
    if (!collect_known_source_values(candidates, row.multi_value).empty()) return true;
  }
  return false;
}

}  // namespace kerbonix::auto_fill::inputs
