#pragma once
// Folding the resolved fields that name one item specific in different
// spellings into one field, so Auto Fill plans each field once.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/inputs/value_rows.hpp"

namespace kerbonix::auto_fill::inputs {

// Folds `later` into `earlier`: a blank current value is taken over; both
// decisions join the candidates (no repeat of a trimmed value and source);
// the later decision wins only with a strictly greater score (none counts as
// 0); all later candidates follow; review is needed when either needed it.
void fold_auto_fill_field(auto_fill::model::AutoFillPlanSnapshotField& earlier,
                          const auto_fill::model::AutoFillPlanSnapshotField& later);

// One field per field key (the path itself when it has none), folded in input
// order, then ordered by field key and first position. The paths are taken as
// given: the caller has already put them in their display spelling.
std::vector<auto_fill::model::AutoFillPlanSnapshotField> merge_auto_fill_field_spellings(
    const std::vector<auto_fill::model::AutoFillPlanSnapshotField>& fields);

// One merged field as the plan works on it: its candidates (the candidate
// rows), its own decision, whether its values are comma-separated lists, and
// its distinct values best supported first.
struct AutoFillFieldRow {
  std::string field_path;  // display spelling
  std::string current_value;
  std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate> candidates;
  std::optional<auto_fill::model::AutoFillPlanSnapshotDecision> decision;
  bool review_needed = false;
  bool multi_value = false;
  std::vector<FieldValueRow> ranked_values;
  friend bool operator==(const AutoFillFieldRow&, const AutoFillFieldRow&) = default;
};

// What the merge learnt of the fields as a whole. The second flag is the
// planner's: the merge leaves it false.
struct AutoFillFieldRowFlags {
  bool has_known_source_values = false;
  bool authorities_current = false;
  friend bool operator==(const AutoFillFieldRowFlags&, const AutoFillFieldRowFlags&) = default;
};

// Per field key, the value its decision took and the largest support any one
// candidate gave that value.
using FieldCandidateIndex = std::map<std::string, FieldCandidateInfo>;
FieldCandidateIndex index_candidates_by_field(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields);

// One row per merged field, in field order, with its multi-value flag (a tag
// item specific) and its ranked values.
std::vector<AutoFillFieldRow> collect_auto_fill_field_rows(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields,
                                                           const std::set<std::string>& tag_keys,
                                                           const FieldCandidateIndex& index);

// Some keyed row has a value of a known outside source among its candidates
// and its decision.
bool rows_have_known_source_values(std::span<const AutoFillFieldRow> rows);

}  // namespace kerbonix::auto_fill::inputs
