#pragma once
// The rows the front end shows for an Auto Fill plan: one per change, with the
// value, its ranked alternatives, what stands on the listing when a cap held
// the field back, and where the value came from.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "decision_ledger/field_change.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::inputs {

// One row per change: the plan's preview value (its provenance copies the
// change's members, except `review_needed`, from the plan's review map).
using AutoFillPlanRow = AutoFillPreviewValue;

// Field key -> the plan's ranked values for it.
using AutoFillRankedValues = std::map<std::string, std::vector<std::string>>;
// Field key -> whether the field needs the user's review.
using AutoFillReviewMap = std::map<std::string, bool>;

// One row per change, in change order. `capped_changes` are the changes a cap
// adjustment made and `current_values` the (path, value) pairs the listing
// holds for those fields; a capped row shows the standing value beside the new.
std::vector<AutoFillPlanRow> build_auto_fill_plan_rows(
    const std::string& plan_id, const std::string& source_snapshot_hash,
    std::span<const decision_ledger::ApplyFieldChange> changes,
    std::span<const decision_ledger::ApplyFieldChange> capped_changes,
    std::span<const decision_ledger::FieldPathValue> current_values, const AutoFillRankedValues& ranked_values,
    const AutoFillReviewMap& review_needed);

}  // namespace kerbonix::auto_fill::inputs
