#pragma once
// One requested change of a listing field, with the evidence recorded for it,
// and the options and answer of the field write path. Every edit of a listing's
// editable fields is expressed in these records, whoever makes it: the editor's
// save, a revise, an applied source decision, Auto Fill.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::listings {

// A pointer into the evidence behind a value.
struct FieldEvidenceAnchor {
  std::optional<std::string> source;
  std::optional<std::string> pointer;
  std::optional<std::string> label;
  std::optional<std::string> snippet;
  std::optional<std::string> context;
};

// One value that competed for the field.
struct FieldDecisionCandidateInput {
  std::string source;
  std::string value;
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<FieldEvidenceAnchor>> evidence_anchors;
  std::optional<bool> won;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> result_id;
};

// One step of the reasoning that led to the value.
struct FieldDecisionChainStepInput {
  std::string step_type;
  std::string step_label;
  std::optional<std::vector<std::string>> input_refs;
  std::optional<Json> output_json;
  std::optional<std::string> rationale;
};

// A field path ("title", "item_specifics.Brand", "meta.ebay_sku", …) and the
// text to give it; a blank value clears the field.
struct ApplyFieldChange {
  std::string field_path;
  std::string value;
  std::string source;
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<FieldEvidenceAnchor>> evidence_anchors;
  std::optional<std::string> explain_json;
  std::optional<std::string> decision_kind;
  std::optional<std::vector<FieldDecisionCandidateInput>> candidates;
  std::optional<std::vector<FieldDecisionChainStepInput>> decision_chain;
  std::optional<bool> stale;
  std::optional<std::string> stale_reason;
  std::optional<std::string> stale_since;
  std::optional<std::string> trace_artifact_kind;
  std::optional<double> trace_completeness_score;
  std::optional<std::vector<std::string>> trace_gap_codes;
  std::optional<Json> conflict_summary_json;
  std::optional<Json> confidence_formula_json;
  // Further fields that change together with this one (a condition with its
  // condition id), field path to value.
  std::optional<std::map<std::string, std::string>> related_values;
  std::string action;
  std::string actor;
};

// Declared in the order of the array form: dry_run, force, if_updated_at,
// operation_id, only_empty.
struct ApplyFieldOptions {
  std::optional<bool> dry_run;        // work everything out, write nothing
  std::optional<bool> force;          // skip the concurrent-edit check
  std::optional<std::string> if_updated_at;  // `updated_at` as the caller loaded it
  std::optional<std::string> operation_id;
  std::optional<bool> only_empty;     // change only fields that are empty now
};

// What one call of the write path did. Its JSON form comes with the decision
// ledger, which fills in the applied records.
struct ApplyFieldValuesResult {
  std::string listing_id;
  // The new `updated_at` when the row was written, else the stored one.
  std::string updated_at;
  std::string operation_id;
  // Canonical paths of the changes applied, in change order.
  std::vector<std::string> applied;
  std::vector<std::string> skipped_non_empty;
  // Whether the listing row was written (not part of the JSON form).
  bool listing_updated = false;
};

}  // namespace kerbonix::listings

namespace kerbonix::records {

template <>
inline constexpr auto kFields<listings::FieldEvidenceAnchor> =
    fields("FieldEvidenceAnchor", field("source", &listings::FieldEvidenceAnchor::source),
           field("pointer", &listings::FieldEvidenceAnchor::pointer),
           field("label", &listings::FieldEvidenceAnchor::label),
           field("snippet", &listings::FieldEvidenceAnchor::snippet),
           field("context", &listings::FieldEvidenceAnchor::context));

template <>
inline constexpr auto kFields<listings::FieldDecisionCandidateInput> = fields(
    "FieldDecisionCandidateInput", field("source", &listings::FieldDecisionCandidateInput::source),
    field("value", &listings::FieldDecisionCandidateInput::value),
    field("score", &listings::FieldDecisionCandidateInput::score),
    field("evidence_strength", &listings::FieldDecisionCandidateInput::evidence_strength),
    field("reasons", &listings::FieldDecisionCandidateInput::reasons),
    field("evidence_ref", &listings::FieldDecisionCandidateInput::evidence_ref),
    field("evidence_anchors", &listings::FieldDecisionCandidateInput::evidence_anchors),
    field("won", &listings::FieldDecisionCandidateInput::won),
    field("support_count", &listings::FieldDecisionCandidateInput::support_count),
    field("source_result_count", &listings::FieldDecisionCandidateInput::source_result_count),
    field("result_id", &listings::FieldDecisionCandidateInput::result_id));

template <>
inline constexpr auto kFields<listings::FieldDecisionChainStepInput> =
    fields("FieldDecisionChainStepInput", field("step_type", &listings::FieldDecisionChainStepInput::step_type),
           field("step_label", &listings::FieldDecisionChainStepInput::step_label),
           field("input_refs", &listings::FieldDecisionChainStepInput::input_refs),
           field("output_json", &listings::FieldDecisionChainStepInput::output_json),
           field("rationale", &listings::FieldDecisionChainStepInput::rationale));

template <>
inline constexpr auto kFields<listings::ApplyFieldChange> = fields(
    "ApplyFieldChange", field("field_path", &listings::ApplyFieldChange::field_path),
    field("value", &listings::ApplyFieldChange::value), field("source", &listings::ApplyFieldChange::source),
    field("score", &listings::ApplyFieldChange::score),
    field("evidence_strength", &listings::ApplyFieldChange::evidence_strength),
    field("reasons", &listings::ApplyFieldChange::reasons),
    field("evidence_ref", &listings::ApplyFieldChange::evidence_ref),
    field("evidence_anchors", &listings::ApplyFieldChange::evidence_anchors),
    field("explain_json", &listings::ApplyFieldChange::explain_json),
    field("decision_kind", &listings::ApplyFieldChange::decision_kind),
    field("candidates", &listings::ApplyFieldChange::candidates),
    field("decision_chain", &listings::ApplyFieldChange::decision_chain),
    field("stale", &listings::ApplyFieldChange::stale),
    field("stale_reason", &listings::ApplyFieldChange::stale_reason),
    field("stale_since", &listings::ApplyFieldChange::stale_since),
    field("trace_artifact_kind", &listings::ApplyFieldChange::trace_artifact_kind),
    field("trace_completeness_score", &listings::ApplyFieldChange::trace_completeness_score),
    field("trace_gap_codes", &listings::ApplyFieldChange::trace_gap_codes),
    field("conflict_summary_json", &listings::ApplyFieldChange::conflict_summary_json),
    field("confidence_formula_json", &listings::ApplyFieldChange::confidence_formula_json),
    field("related_values", &listings::ApplyFieldChange::related_values),
    field("action", &listings::ApplyFieldChange::action), field("actor", &listings::ApplyFieldChange::actor));

template <>
inline constexpr auto kFields<listings::ApplyFieldOptions> =
    fields("ApplyFieldOptions", field("dry_run", &listings::ApplyFieldOptions::dry_run),
           field("force", &listings::ApplyFieldOptions::force),
           field("if_updated_at", &listings::ApplyFieldOptions::if_updated_at),
           field("operation_id", &listings::ApplyFieldOptions::operation_id),
           field("only_empty", &listings::ApplyFieldOptions::only_empty));

}  // namespace kerbonix::records
