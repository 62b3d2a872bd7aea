#pragma once
// The records Auto Fill answers the front end with: plan rows and previews,
// the prepared projection (core, overlay, bundle), the evidence diagnostics,
// what writing a plan would lead to, and the plan command's whole answer.
//
// Each record's JSON form is its field table below: keys in declaration order;
// a plain optional member is written as null when absent, `omit_if_none` /
// `omit_if_empty` leave the key out. Scores that are not finite are written as
// null by the encoder. Nothing here is read back, so the tables only encode.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/plan_timings.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "core/json.hpp"
#include "decision_ledger/field_change.hpp"
#include "records/fields.hpp"
#include "resolution/inputs/source_normalization.hpp"
#include "auto_fill/inputs/outcome.hpp"

namespace kerbonix::auto_fill::inputs {

using decision_ledger::FieldDecisionCandidateInput;
using decision_ledger::FieldEvidenceAnchor;
using auto_fill::model::AutoFillPreparedProjectionReceipt;

// One count per reason (blocked fields, dropped evidence keys).
using AutoFillReasonCount = AutoFillBlockedReasonCount;

// Where a previewed or projected value comes from.
struct AutoFillValueProvenance {
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<FieldEvidenceAnchor>> evidence_anchors;
  std::optional<std::string> decision_kind;
  bool review_needed = false;
  std::optional<Json> confidence_formula_json;  // key left out when absent
  std::vector<FieldDecisionCandidateInput> candidates;
  friend bool operator==(const AutoFillValueProvenance&, const AutoFillValueProvenance&) = default;
};

// One eligibility row of a plan: what Auto Fill would write to a field, and
// whether the rules let it.
struct AutoFillPlanField {
  std::string field_path;
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::string action;
  std::string actor;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<FieldEvidenceAnchor>> evidence_anchors;
  std::optional<std::string> decision_kind;
  std::vector<FieldDecisionCandidateInput> candidates;
  std::string current_value;
  bool fillable = false;
  std::optional<std::string> blocked_reason;
  friend bool operator==(const AutoFillPlanField&, const AutoFillPlanField&) = default;
};

// One previewed value of a plan (a change it proposes, or a standing value
// shown as hidden by a setting).
struct AutoFillPreviewValue {
  std::string plan_id;
  std::string source_snapshot_hash;
  std::string field_id;
  std::string field_path;
  std::string final_value;
  std::vector<std::string> ranked_values;  // key left out when empty
  std::string reason;
  std::optional<std::string> current_value;
  std::optional<std::string> paint_non_empty_reason;
  std::map<std::string, std::string> related_values;  // key left out when empty
  std::optional<std::map<std::string, std::string>> current_related_values;
  AutoFillValueProvenance provenance;
  friend bool operator==(const AutoFillPreviewValue&, const AutoFillPreviewValue&) = default;
};

// What writing one plan of a prepared projection would lead to.
struct AutoFillWriteOutcome {
  std::string plan_id;
  std::vector<std::string> overlay_variant_ids;
  AutoFillOutcomeSummary outcome;
  friend bool operator==(const AutoFillWriteOutcome&, const AutoFillWriteOutcome&) = default;
};

// ---- prepared projection: the core ----

// One distinct proposed value; rows equal across safety steps are kept once.
struct AutoFillProjectionRow {
  std::uint32_t row_id = 0;  // 1-based position in the core's rows; 0 while interned
  std::string field_id;
  std::string field_path;
  std::string final_value;
  std::vector<std::string> ranked_values;  // key left out when empty
  std::string reason;
  std::optional<std::map<std::string, std::string>> related_values;
  AutoFillValueProvenance provenance;
  friend bool operator==(const AutoFillProjectionRow&, const AutoFillProjectionRow&) = default;
};

// The rows of one plan, in plan row order.
struct AutoFillProjectionRowSet {
  std::uint32_t row_set_id = 0;
  std::vector<std::uint32_t> row_ids;
  friend bool operator==(const AutoFillProjectionRowSet&, const AutoFillProjectionRowSet&) = default;
};

// Under one safety step and one values-per-field limit, the plan is a row set.
struct AutoFillMaxValuesProjection {
  std::uint64_t max_values_per_field = 0;
  std::string projection_id;
  std::uint32_t row_set_id = 0;
  friend bool operator==(const AutoFillMaxValuesProjection&, const AutoFillMaxValuesProjection&) = default;
};

// What the rules of one safety step select.
struct AutoFillProjectionRuleVariant {
  std::string safety_step;
  std::string value_support_mode;
  std::uint64_t min_sources = 0;
  std::optional<std::uint64_t> consensus_min_support;
  std::vector<AutoFillMaxValuesProjection> max_values_projection_ids;
  friend bool operator==(const AutoFillProjectionRuleVariant&, const AutoFillProjectionRuleVariant&) = default;
};

// The part of a prepared projection that does not depend on the rules in force.
struct AutoFillPreparedProjectionCore {
  std::string core_id;
  std::vector<AutoFillProjectionRow> rows;          // row_id order
  std::vector<AutoFillProjectionRowSet> row_sets;   // row_set_id order
  std::vector<AutoFillProjectionRuleVariant> variants;  // one per safety step, in step order
  friend bool operator==(const AutoFillPreparedProjectionCore&, const AutoFillPreparedProjectionCore&) = default;
};

// ---- prepared projection: the overlay ----

// How one core row looks on this listing.
struct AutoFillProjectionRowPatch {
  std::uint32_t row_id = 0;
  std::optional<std::string> field_path;
  std::optional<std::string> current_value;
  std::optional<std::string> paint_non_empty_reason;
  std::optional<std::map<std::string, std::string>> current_related_values;
  friend bool operator==(const AutoFillProjectionRowPatch&, const AutoFillProjectionRowPatch&) = default;
};

// A listing-specific value that overlay variants refer to.
struct AutoFillProjectionHiddenValue {
  std::uint32_t hidden_value_id = 0;
  std::string field_id;
  std::string field_path;
  std::string final_value;
  std::string reason;
  std::optional<std::string> current_value;
  std::optional<std::string> paint_non_empty_reason;
  std::optional<std::map<std::string, std::string>> related_values;
  std::optional<std::map<std::string, std::string>> current_related_values;
  AutoFillValueProvenance provenance;
  friend bool operator==(const AutoFillProjectionHiddenValue&, const AutoFillProjectionHiddenValue&) = default;
};

// The hidden values that apply to one row set.
struct AutoFillRowSetHiddenValues {
  std::uint32_t row_set_id = 0;
  std::vector<std::uint32_t> hidden_value_ids;
  friend bool operator==(const AutoFillRowSetHiddenValues&, const AutoFillRowSetHiddenValues&) = default;
};

inline constexpr std::string_view kOverlayEnablePolicyCurrent = "current";
inline constexpr std::string_view kOverlayEnablePolicyNextEnable = "next_enable";

// One combination of the rules that depend on the listing.
struct AutoFillProjectionOverlayVariant {
  std::string overlay_variant_id;
  std::string enable_policy;  // kOverlayEnablePolicyCurrent or kOverlayEnablePolicyNextEnable
  bool allow_custom_item_specifics = false;
  std::vector<std::uint32_t> suppressed_row_ids;
  std::vector<AutoFillRowSetHiddenValues> hidden_values_by_row_set;
  friend bool operator==(const AutoFillProjectionOverlayVariant&, const AutoFillProjectionOverlayVariant&) = default;
};

// What depends on the listing's current values, decisions and rules.
struct AutoFillProjectionOverlay {
  std::vector<AutoFillProjectionRowPatch> row_patches;
  std::vector<AutoFillProjectionHiddenValue> hidden_values;
  std::vector<AutoFillProjectionOverlayVariant> variants;
  friend bool operator==(const AutoFillProjectionOverlay&, const AutoFillProjectionOverlay&) = default;
};

// The plan for any combination of rules, prepared so the front end can switch
// rules without asking again; the ids are sent back to write it.
struct AutoFillPreparedProjectionBundle {
  std::string bundle_id;
  std::string core_id;
  std::string current_overlay_variant_id;
  bool current_auto_fill_rules_enabled = false;
  std::string listing_id;
  std::string listing_updated_at;
  std::string source_snapshot_hash;
  // Left out when the front end holds this core already.
  std::optional<AutoFillPreparedProjectionCore> core;
  AutoFillProjectionOverlay overlay;
  friend bool operator==(const AutoFillPreparedProjectionBundle&, const AutoFillPreparedProjectionBundle&) = default;
};

// The names the projection builders use for the same records.
using AutoFillPreparedProjectionRow = AutoFillProjectionRow;
using AutoFillPreparedRowSet = AutoFillProjectionRowSet;
using AutoFillSafetyStepVariant = AutoFillProjectionRuleVariant;
using AutoFillPreparedOverlay = AutoFillProjectionOverlay;
using AutoFillOverlayVariant = AutoFillProjectionOverlayVariant;
using AutoFillHiddenValue = AutoFillProjectionHiddenValue;
using AutoFillRowPatch = AutoFillProjectionRowPatch;

// ---- source evidence diagnostics ----

// One summary per source and the totals: the evidence loader's normalization
// report, sent as it is.
using AutoFillRenamedKeySample = resolution::inputs::RenamedKeySample;
using AutoFillDroppedKeySample = resolution::inputs::DroppedKeySample;
using AutoFillSourceEvidenceSummary = resolution::inputs::SourceNormalizationSummary;
using AutoFillSourceEvidenceDiagnostics = resolution::inputs::SourceNormalizationReport;

// ---- the plan command's answer ----

// What `get_auto_fill_plan` answers. No key is written as null: absent members
// and empty lists are left out.
struct AutoFillPlanResponse {
  std::string listing_id;
  std::string listing_updated_at;
  std::string operation_id;
  std::string plan_id;
  std::string source_snapshot_hash;
  std::int64_t resolution_generation = 0;
  AutoFillOutcomeSummary auto_fill_outcome;
  std::vector<AutoFillWriteOutcome> auto_fill_write_outcomes;
  std::vector<AutoFillPreviewValue> auto_fill_preview_values;
  std::vector<AutoFillPlanField> auto_fill_eligibility;
  std::optional<AutoFillPreparedProjectionBundle> auto_fill_prepared_projection_bundle;
  std::optional<AutoFillSourceEvidenceDiagnostics> auto_fill_source_evidence_diagnostics;
  std::optional<auto_fill::model::AutoFillPlanTimings> auto_fill_timings_ms;
};

// The compact JSON text of a plan answer and of a prepared bundle (the two
// records the commands send whole).
std::string serialize_auto_fill_plan_response(const AutoFillPlanResponse& response);
std::string serialize_prepared_projection_bundle(const AutoFillPreparedProjectionBundle& bundle);

}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillValueProvenance> = fields(
    "AutoFillValueProvenance", field("source", &auto_fill::inputs::AutoFillValueProvenance::source),
    field("score", &auto_fill::inputs::AutoFillValueProvenance::score),
    field("reasons", &auto_fill::inputs::AutoFillValueProvenance::reasons),
    field("evidence_ref", &auto_fill::inputs::AutoFillValueProvenance::evidence_ref),
    field("evidence_anchors", &auto_fill::inputs::AutoFillValueProvenance::evidence_anchors),
    field("decision_kind", &auto_fill::inputs::AutoFillValueProvenance::decision_kind),
    field("review_needed", &auto_fill::inputs::AutoFillValueProvenance::review_needed),
    field("confidence_formula_json", &auto_fill::inputs::AutoFillValueProvenance::confidence_formula_json,
          omit_if_none),
    field("candidates", &auto_fill::inputs::AutoFillValueProvenance::candidates));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillPlanField> = fields(
    "AutoFillPlanField", field("field_path", &auto_fill::inputs::AutoFillPlanField::field_path),
    field("value", &auto_fill::inputs::AutoFillPlanField::value),
    field("source", &auto_fill::inputs::AutoFillPlanField::source),
    field("score", &auto_fill::inputs::AutoFillPlanField::score),
    field("reasons", &auto_fill::inputs::AutoFillPlanField::reasons),
    field("action", &auto_fill::inputs::AutoFillPlanField::action),
    field("actor", &auto_fill::inputs::AutoFillPlanField::actor),
    field("evidence_ref", &auto_fill::inputs::AutoFillPlanField::evidence_ref),
    field("evidence_anchors", &auto_fill::inputs::AutoFillPlanField::evidence_anchors),
    field("decision_kind", &auto_fill::inputs::AutoFillPlanField::decision_kind),
    field("candidates", &auto_fill::inputs::AutoFillPlanField::candidates),
    field("current_value", &auto_fill::inputs::AutoFillPlanField::current_value),
    field("fillable", &auto_fill::inputs::AutoFillPlanField::fillable),
    field("blocked_reason", &auto_fill::inputs::AutoFillPlanField::blocked_reason));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillPreviewValue> = fields(
    "AutoFillPreviewValue", field("plan_id", &auto_fill::inputs::AutoFillPreviewValue::plan_id),
    field("source_snapshot_hash", &auto_fill::inputs::AutoFillPreviewValue::source_snapshot_hash),
    field("field_id", &auto_fill::inputs::AutoFillPreviewValue::field_id),
    field("field_path", &auto_fill::inputs::AutoFillPreviewValue::field_path),
    field("final_value", &auto_fill::inputs::AutoFillPreviewValue::final_value),
    field("ranked_values", &auto_fill::inputs::AutoFillPreviewValue::ranked_values, default_value, omit_if_empty),
    field("reason", &auto_fill::inputs::AutoFillPreviewValue::reason),
    field("current_value", &auto_fill::inputs::AutoFillPreviewValue::current_value, omit_if_none),
    field("paint_non_empty_reason", &auto_fill::inputs::AutoFillPreviewValue::paint_non_empty_reason,
          omit_if_none),
    field("related_values", &auto_fill::inputs::AutoFillPreviewValue::related_values, default_value,
          omit_if_empty),
    field("current_related_values", &auto_fill::inputs::AutoFillPreviewValue::current_related_values,
          omit_if_none),
    field("provenance", &auto_fill::inputs::AutoFillPreviewValue::provenance));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillWriteOutcome> =
    fields("AutoFillWriteOutcome", field("plan_id", &auto_fill::inputs::AutoFillWriteOutcome::plan_id),
           field("overlay_variant_ids", &auto_fill::inputs::AutoFillWriteOutcome::overlay_variant_ids),
           field("outcome", &auto_fill::inputs::AutoFillWriteOutcome::outcome));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionRow> = fields(
    "AutoFillProjectionRow", field("row_id", &auto_fill::inputs::AutoFillProjectionRow::row_id),
    field("field_id", &auto_fill::inputs::AutoFillProjectionRow::field_id),
    field("field_path", &auto_fill::inputs::AutoFillProjectionRow::field_path),
    field("final_value", &auto_fill::inputs::AutoFillProjectionRow::final_value),
    field("ranked_values", &auto_fill::inputs::AutoFillProjectionRow::ranked_values, default_value,
          omit_if_empty),
    field("reason", &auto_fill::inputs::AutoFillProjectionRow::reason),
    field("related_values", &auto_fill::inputs::AutoFillProjectionRow::related_values, omit_if_none),
    field("provenance", &auto_fill::inputs::AutoFillProjectionRow::provenance));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionRowSet> =
    fields("AutoFillProjectionRowSet", field("row_set_id", &auto_fill::inputs::AutoFillProjectionRowSet::row_set_id),
           field("row_ids", &auto_fill::inputs::AutoFillProjectionRowSet::row_ids));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillMaxValuesProjection> = fields(
    "AutoFillMaxValuesProjection",
    field("max_values_per_field", &auto_fill::inputs::AutoFillMaxValuesProjection::max_values_per_field),
    field("projection_id", &auto_fill::inputs::AutoFillMaxValuesProjection::projection_id),
    field("row_set_id", &auto_fill::inputs::AutoFillMaxValuesProjection::row_set_id));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionRuleVariant> = fields(
    "AutoFillProjectionRuleVariant",
    field("safety_step", &auto_fill::inputs::AutoFillProjectionRuleVariant::safety_step),
    field("value_support_mode", &auto_fill::inputs::AutoFillProjectionRuleVariant::value_support_mode),
    field("min_sources", &auto_fill::inputs::AutoFillProjectionRuleVariant::min_sources),
    field("consensus_min_support", &auto_fill::inputs::AutoFillProjectionRuleVariant::consensus_min_support),
    field("max_values_projection_ids",
          &auto_fill::inputs::AutoFillProjectionRuleVariant::max_values_projection_ids));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillPreparedProjectionCore> = fields(
    "AutoFillPreparedProjectionCore",
    field("core_id", &auto_fill::inputs::AutoFillPreparedProjectionCore::core_id),
    field("rows", &auto_fill::inputs::AutoFillPreparedProjectionCore::rows),
    field("row_sets", &auto_fill::inputs::AutoFillPreparedProjectionCore::row_sets),
    field("variants", &auto_fill::inputs::AutoFillPreparedProjectionCore::variants));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionRowPatch> = fields(
    "AutoFillProjectionRowPatch", field("row_id", &auto_fill::inputs::AutoFillProjectionRowPatch::row_id),
    field("field_path", &auto_fill::inputs::AutoFillProjectionRowPatch::field_path, omit_if_none),
    field("current_value", &auto_fill::inputs::AutoFillProjectionRowPatch::current_value, omit_if_none),
    field("paint_non_empty_reason", &auto_fill::inputs::AutoFillProjectionRowPatch::paint_non_empty_reason,
          omit_if_none),
    field("current_related_values", &auto_fill::inputs::AutoFillProjectionRowPatch::current_related_values,
          omit_if_none));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionHiddenValue> = fields(
    "AutoFillProjectionHiddenValue",
    field("hidden_value_id", &auto_fill::inputs::AutoFillProjectionHiddenValue::hidden_value_id),
    field("field_id", &auto_fill::inputs::AutoFillProjectionHiddenValue::field_id),
    field("field_path", &auto_fill::inputs::AutoFillProjectionHiddenValue::field_path),
    field("final_value", &auto_fill::inputs::AutoFillProjectionHiddenValue::final_value),
    field("reason", &auto_fill::inputs::AutoFillProjectionHiddenValue::reason),
    field("current_value", &auto_fill::inputs::AutoFillProjectionHiddenValue::current_value, omit_if_none),
    field("paint_non_empty_reason", &auto_fill::inputs::AutoFillProjectionHiddenValue::paint_non_empty_reason,
          omit_if_none),
    field("related_values", &auto_fill::inputs::AutoFillProjectionHiddenValue::related_values, omit_if_none),
    field("current_related_values", &auto_fill::inputs::AutoFillProjectionHiddenValue::current_related_values,
          omit_if_none),
    field("provenance", &auto_fill::inputs::AutoFillProjectionHiddenValue::provenance));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillRowSetHiddenValues> = fields(
    "AutoFillRowSetHiddenValues", field("row_set_id", &auto_fill::inputs::AutoFillRowSetHiddenValues::row_set_id),
    field("hidden_value_ids", &auto_fill::inputs::AutoFillRowSetHiddenValues::hidden_value_ids));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionOverlayVariant> = fields(
    "AutoFillProjectionOverlayVariant",
    field("overlay_variant_id", &auto_fill::inputs::AutoFillProjectionOverlayVariant::overlay_variant_id),
    field("enable_policy", &auto_fill::inputs::AutoFillProjectionOverlayVariant::enable_policy),
    field("allow_custom_item_specifics",
          &auto_fill::inputs::AutoFillProjectionOverlayVariant::allow_custom_item_specifics),
    field("suppressed_row_ids", &auto_fill::inputs::AutoFillProjectionOverlayVariant::suppressed_row_ids),
    field("hidden_values_by_row_set", &auto_fill::inputs::AutoFillProjectionOverlayVariant::hidden_values_by_row_set));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillProjectionOverlay> = fields(
    "AutoFillProjectionOverlay", field("row_patches", &auto_fill::inputs::AutoFillProjectionOverlay::row_patches),
    field("hidden_values", &auto_fill::inputs::AutoFillProjectionOverlay::hidden_values),
    field("variants", &auto_fill::inputs::AutoFillProjectionOverlay::variants));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillPreparedProjectionBundle> = fields(
    "AutoFillPreparedProjectionBundle",
    field("bundle_id", &auto_fill::inputs::AutoFillPreparedProjectionBundle::bundle_id),
    field("core_id", &auto_fill::inputs::AutoFillPreparedProjectionBundle::core_id),
    field("current_overlay_variant_id",
          &auto_fill::inputs::AutoFillPreparedProjectionBundle::current_overlay_variant_id),
    field("current_auto_fill_rules_enabled",
          &auto_fill::inputs::AutoFillPreparedProjectionBundle::current_auto_fill_rules_enabled),
    field("listing_id", &auto_fill::inputs::AutoFillPreparedProjectionBundle::listing_id),
    field("listing_updated_at", &auto_fill::inputs::AutoFillPreparedProjectionBundle::listing_updated_at),
    field("source_snapshot_hash", &auto_fill::inputs::AutoFillPreparedProjectionBundle::source_snapshot_hash),
    field("core", &auto_fill::inputs::AutoFillPreparedProjectionBundle::core, omit_if_none),
    field("overlay", &auto_fill::inputs::AutoFillPreparedProjectionBundle::overlay));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillPlanResponse> = fields(
    "AutoFillPlanResponse", field("listing_id", &auto_fill::inputs::AutoFillPlanResponse::listing_id),
    field("listing_updated_at", &auto_fill::inputs::AutoFillPlanResponse::listing_updated_at),
    field("operation_id", &auto_fill::inputs::AutoFillPlanResponse::operation_id),
    field("plan_id", &auto_fill::inputs::AutoFillPlanResponse::plan_id),
    field("source_snapshot_hash", &auto_fill::inputs::AutoFillPlanResponse::source_snapshot_hash),
    field("resolution_generation", &auto_fill::inputs::AutoFillPlanResponse::resolution_generation),
    field("auto_fill_outcome", &auto_fill::inputs::AutoFillPlanResponse::auto_fill_outcome),
    field("auto_fill_write_outcomes", &auto_fill::inputs::AutoFillPlanResponse::auto_fill_write_outcomes,
          default_value, omit_if_empty),
    field("auto_fill_preview_values", &auto_fill::inputs::AutoFillPlanResponse::auto_fill_preview_values,
          default_value, omit_if_empty),
    field("auto_fill_eligibility", &auto_fill::inputs::AutoFillPlanResponse::auto_fill_eligibility, default_value,
          omit_if_empty),
    field("auto_fill_prepared_projection_bundle",
          &auto_fill::inputs::AutoFillPlanResponse::auto_fill_prepared_projection_bundle, omit_if_none),
    field("auto_fill_source_evidence_diagnostics",
          &auto_fill::inputs::AutoFillPlanResponse::auto_fill_source_evidence_diagnostics, omit_if_none),
    field("auto_fill_timings_ms", &auto_fill::inputs::AutoFillPlanResponse::auto_fill_timings_ms, omit_if_none));

}  // namespace kerbonix::records
