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
#include "records/fields.hpp"

namespace kerbonix::resolution_inputs {

// Where a row's value came from: copies of the change's members, except
// `review_needed` (from the plan's review map).
struct AutoFillPlanRowProvenance {
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<decision_ledger::FieldEvidenceAnchor>> evidence_anchors;
  std::optional<std::string> decision_kind;
  bool review_needed = false;
  std::optional<Json> confidence_formula_json;
  std::vector<decision_ledger::FieldDecisionCandidateInput> candidates;
};

struct AutoFillPlanRow {
  std::string plan_id;
  std::string source_snapshot_hash;
  std::string field_id;
  std::string field_path;
  std::string final_value;
  std::vector<std::string> ranked_values;
  std::string reason;
  std::optional<std::string> current_value;
  std::optional<std::string> paint_non_empty_reason;
  std::map<std::string, std::string> related_values;
  std::optional<std::map<std::string, std::string>> current_related_values;
  AutoFillPlanRowProvenance provenance;
};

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

}  // namespace kerbonix::resolution_inputs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution_inputs::AutoFillPlanRowProvenance> = fields(
    "AutoFillPlanRowProvenance", field("source", &resolution_inputs::AutoFillPlanRowProvenance::source),
    field("score", &resolution_inputs::AutoFillPlanRowProvenance::score),
    field("reasons", &resolution_inputs::AutoFillPlanRowProvenance::reasons),
    field("evidence_ref", &resolution_inputs::AutoFillPlanRowProvenance::evidence_ref),
    field("evidence_anchors", &resolution_inputs::AutoFillPlanRowProvenance::evidence_anchors),
    field("decision_kind", &resolution_inputs::AutoFillPlanRowProvenance::decision_kind),
    field("review_needed", &resolution_inputs::AutoFillPlanRowProvenance::review_needed),
    field("confidence_formula_json", &resolution_inputs::AutoFillPlanRowProvenance::confidence_formula_json),
    field("candidates", &resolution_inputs::AutoFillPlanRowProvenance::candidates));

template <>
inline constexpr auto kFields<resolution_inputs::AutoFillPlanRow> = fields(
    "AutoFillPlanRow", field("plan_id", &resolution_inputs::AutoFillPlanRow::plan_id),
    field("source_snapshot_hash", &resolution_inputs::AutoFillPlanRow::source_snapshot_hash),
    field("field_id", &resolution_inputs::AutoFillPlanRow::field_id),
    field("field_path", &resolution_inputs::AutoFillPlanRow::field_path),
    field("final_value", &resolution_inputs::AutoFillPlanRow::final_value),
    field("ranked_values", &resolution_inputs::AutoFillPlanRow::ranked_values, default_value, omit_if_empty),
    field("reason", &resolution_inputs::AutoFillPlanRow::reason),
    field("current_value", &resolution_inputs::AutoFillPlanRow::current_value, omit_if_none),
    field("paint_non_empty_reason", &resolution_inputs::AutoFillPlanRow::paint_non_empty_reason, omit_if_none),
    field("related_values", &resolution_inputs::AutoFillPlanRow::related_values, default_value, omit_if_empty),
    field("current_related_values", &resolution_inputs::AutoFillPlanRow::current_related_values, omit_if_none),
    field("provenance", &resolution_inputs::AutoFillPlanRow::provenance));

}  // namespace kerbonix::records
