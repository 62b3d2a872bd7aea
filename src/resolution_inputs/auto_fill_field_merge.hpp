#pragma once
// Folding the resolved fields that name one item specific in different
// spellings into one field, so Auto Fill plans each field once.

#include <vector>

#include "auto_fill/plan_snapshot_records.hpp"

namespace kerbonix::resolution_inputs {

// Folds `later` into `earlier`: a blank current value is taken over; both
// decisions join the candidates (no repeat of a trimmed value and source);
// the later decision wins only with a strictly greater score (none counts as
// 0); all later candidates follow; review is needed when either needed it.
void fold_auto_fill_field(auto_fill::AutoFillPlanSnapshotField& earlier,
                          const auto_fill::AutoFillPlanSnapshotField& later);

// One field per field key (the path itself when it has none), folded in input
// order, then ordered by field key and first position. The paths are taken as
// given: the caller has already put them in their display spelling.
std::vector<auto_fill::AutoFillPlanSnapshotField> merge_auto_fill_field_spellings(
    const std::vector<auto_fill::AutoFillPlanSnapshotField>& fields);

}  // namespace kerbonix::resolution_inputs
