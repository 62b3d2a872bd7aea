#pragma once
// One requested change of a listing field, with the evidence recorded for it,
// the record of a change once applied, and the options and answer of the field
// write path. Every edit of a listing's editable fields is expressed in these
// records, whoever makes it: the editor's save, a revise, an applied source
// decision, Auto Fill.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::decision_ledger {

// A pointer into the evidence behind a value.
struct FieldEvidenceAnchor {
  std::optional<std::string> source;
  std::optional<std::string> pointer;
  std::optional<std::string> label;
  std::optional<std::string> snippet;
  std::optional<std::string> context;
  friend bool operator==(const FieldEvidenceAnchor&, const FieldEvidenceAnchor&) = default;
};

// One value that competed for the field. The array form may end after `won`.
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
  friend bool operator==(const FieldDecisionCandidateInput&, const FieldDecisionCandidateInput&) = default;
};

// One step of the reasoning that led to the value.
struct FieldDecisionChainStepInput {
  std::string step_type;
  std::string step_label;
  std::optional<std::vector<std::string>> input_refs;
  std::optional<Json> output_json;
  std::optional<std::string> rationale;
  friend bool operator==(const FieldDecisionChainStepInput&, const FieldDecisionChainStepInput&) = default;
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
  // condition id), field path to value. Applied in key order.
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

// A change as the write path applied it: the change's own members, the
// canonical path, the text it replaced and the judged decision trace. This is
// what the ledger records and what the caller gets back.
struct AppliedFieldChange {
  std::string field_path;  // canonical
  std::string value;
  std::string previous_value;
  std::string source;
  std::optional<double> score;  // clamped to 0..100
  std::optional<std::string> evidence_strength;
  std::vector<std::string> reasons;
  std::string action;
  std::string actor;
  std::optional<std::string> evidence_ref;
  std::optional<std::vector<FieldEvidenceAnchor>> evidence_anchors;
  std::optional<std::string> explain_json;
  std::optional<std::string> decision_kind;
  std::vector<FieldDecisionCandidateInput> candidates;
  std::vector<FieldDecisionChainStepInput> decision_chain;
  bool stale = false;
  std::optional<std::string> stale_reason;
  std::optional<std::string> stale_since;
  std::string trace_artifact_kind;
  double trace_completeness_score = 0.0;
  std::vector<std::string> trace_gap_codes;
  std::optional<Json> conflict_summary_json;
  std::optional<Json> confidence_formula_json;
  std::optional<std::map<std::string, std::string>> related_values;
  // The text each related path (as the change gives it) held before.
  std::optional<std::map<std::string, std::string>> previous_related_values;
};

// A field and a value it holds.
struct FieldPathValue {
  std::string field_path;
  std::string value;
  friend bool operator==(const FieldPathValue&, const FieldPathValue&) = default;
};

// What one call of the write path did.
struct ApplyFieldValuesResult {
  std::string listing_id;
  // The new `updated_at` when the row was written, else the stored one.
  std::string updated_at;
  std::string operation_id;
  std::vector<AppliedFieldChange> applied;  // in change order
  // Canonical paths of changes left alone because their field held a value.
  std::vector<std::string> skipped_non_empty;
  std::vector<FieldPathValue> skipped_non_empty_values;
  // System clears of fields that were empty already, with their related values.
  std::vector<FieldPathValue> confirmed_unchanged_values;
  // Not part of the JSON form: skipped values that already read as requested,
  // and whether the listing row was written.
  std::uint64_t unchanged_count = 0;
  bool listing_updated = false;
};

}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

template <>
inline constexpr auto kFields<decision_ledger::FieldEvidenceAnchor> = fields(
    "FieldEvidenceAnchor", field("source", &decision_ledger::FieldEvidenceAnchor::source),
    field("pointer", &decision_ledger::FieldEvidenceAnchor::pointer),
    field("label", &decision_ledger::FieldEvidenceAnchor::label),
    field("snippet", &decision_ledger::FieldEvidenceAnchor::snippet),
    field("context", &decision_ledger::FieldEvidenceAnchor::context));

// The last three fields settle to none when an array form ends before them.
template <>
inline constexpr auto kFields<decision_ledger::FieldDecisionCandidateInput> = fields(
    "FieldDecisionCandidateInput", field("source", &decision_ledger::FieldDecisionCandidateInput::source),
    field("value", &decision_ledger::FieldDecisionCandidateInput::value),
    field("score", &decision_ledger::FieldDecisionCandidateInput::score),
    field("evidence_strength", &decision_ledger::FieldDecisionCandidateInput::evidence_strength),
    field("reasons", &decision_ledger::FieldDecisionCandidateInput::reasons),
    field("evidence_ref", &decision_ledger::FieldDecisionCandidateInput::evidence_ref),
    field("evidence_anchors", &decision_ledger::FieldDecisionCandidateInput::evidence_anchors),
    field("won", &decision_ledger::FieldDecisionCandidateInput::won),
    field("support_count", &decision_ledger::FieldDecisionCandidateInput::support_count, default_value),
    field("source_result_count", &decision_ledger::FieldDecisionCandidateInput::source_result_count,
          default_value),
    field("result_id", &decision_ledger::FieldDecisionCandidateInput::result_id, default_value));

template <>
inline constexpr auto kFields<decision_ledger::FieldDecisionChainStepInput> = fields(
    "FieldDecisionChainStepInput", field("step_type", &decision_ledger::FieldDecisionChainStepInput::step_type),
    field("step_label", &decision_ledger::FieldDecisionChainStepInput::step_label),
    field("input_refs", &decision_ledger::FieldDecisionChainStepInput::input_refs),
    field("output_json", &decision_ledger::FieldDecisionChainStepInput::output_json),
    field("rationale", &decision_ledger::FieldDecisionChainStepInput::rationale));

template <>
inline constexpr auto kFields<decision_ledger::ApplyFieldChange> = fields(
    "ApplyFieldChange", field("field_path", &decision_ledger::ApplyFieldChange::field_path),
    field("value", &decision_ledger::ApplyFieldChange::value),
    field("source", &decision_ledger::ApplyFieldChange::source),
    field("score", &decision_ledger::ApplyFieldChange::score),
    field("evidence_strength", &decision_ledger::ApplyFieldChange::evidence_strength),
    field("reasons", &decision_ledger::ApplyFieldChange::reasons),
    field("evidence_ref", &decision_ledger::ApplyFieldChange::evidence_ref),
    field("evidence_anchors", &decision_ledger::ApplyFieldChange::evidence_anchors),
    field("explain_json", &decision_ledger::ApplyFieldChange::explain_json),
    field("decision_kind", &decision_ledger::ApplyFieldChange::decision_kind),
    field("candidates", &decision_ledger::ApplyFieldChange::candidates),
    field("decision_chain", &decision_ledger::ApplyFieldChange::decision_chain),
    field("stale", &decision_ledger::ApplyFieldChange::stale),
    field("stale_reason", &decision_ledger::ApplyFieldChange::stale_reason),
    field("stale_since", &decision_ledger::ApplyFieldChange::stale_since),
    field("trace_artifact_kind", &decision_ledger::ApplyFieldChange::trace_artifact_kind),
    field("trace_completeness_score", &decision_ledger::ApplyFieldChange::trace_completeness_score),
    field("trace_gap_codes", &decision_ledger::ApplyFieldChange::trace_gap_codes),
    field("conflict_summary_json", &decision_ledger::ApplyFieldChange::conflict_summary_json),
    field("confidence_formula_json", &decision_ledger::ApplyFieldChange::confidence_formula_json),
    field("related_values", &decision_ledger::ApplyFieldChange::related_values),
    field("action", &decision_ledger::ApplyFieldChange::action),
    field("actor", &decision_ledger::ApplyFieldChange::actor));

template <>
inline constexpr auto kFields<decision_ledger::ApplyFieldOptions> =
    fields("ApplyFieldOptions", field("dry_run", &decision_ledger::ApplyFieldOptions::dry_run),
           field("force", &decision_ledger::ApplyFieldOptions::force),
           field("if_updated_at", &decision_ledger::ApplyFieldOptions::if_updated_at),
           field("operation_id", &decision_ledger::ApplyFieldOptions::operation_id),
           field("only_empty", &decision_ledger::ApplyFieldOptions::only_empty));

template <>
inline constexpr auto kFields<decision_ledger::AppliedFieldChange> = fields(
    "AppliedFieldChange", field("field_path", &decision_ledger::AppliedFieldChange::field_path),
    field("value", &decision_ledger::AppliedFieldChange::value),
    field("previous_value", &decision_ledger::AppliedFieldChange::previous_value),
    field("source", &decision_ledger::AppliedFieldChange::source),
    field("score", &decision_ledger::AppliedFieldChange::score),
    field("evidence_strength", &decision_ledger::AppliedFieldChange::evidence_strength),
    field("reasons", &decision_ledger::AppliedFieldChange::reasons),
    field("action", &decision_ledger::AppliedFieldChange::action),
    field("actor", &decision_ledger::AppliedFieldChange::actor),
    field("evidence_ref", &decision_ledger::AppliedFieldChange::evidence_ref),
    field("evidence_anchors", &decision_ledger::AppliedFieldChange::evidence_anchors),
    field("explain_json", &decision_ledger::AppliedFieldChange::explain_json),
    field("decision_kind", &decision_ledger::AppliedFieldChange::decision_kind),
    field("candidates", &decision_ledger::AppliedFieldChange::candidates),
    field("decision_chain", &decision_ledger::AppliedFieldChange::decision_chain),
    field("stale", &decision_ledger::AppliedFieldChange::stale),
    field("stale_reason", &decision_ledger::AppliedFieldChange::stale_reason),
    field("stale_since", &decision_ledger::AppliedFieldChange::stale_since),
    field("trace_artifact_kind", &decision_ledger::AppliedFieldChange::trace_artifact_kind),
    field("trace_completeness_score", &decision_ledger::AppliedFieldChange::trace_completeness_score),
    field("trace_gap_codes", &decision_ledger::AppliedFieldChange::trace_gap_codes),
    field("conflict_summary_json", &decision_ledger::AppliedFieldChange::conflict_summary_json),
    field("confidence_formula_json", &decision_ledger::AppliedFieldChange::confidence_formula_json),
    field("related_values", &decision_ledger::AppliedFieldChange::related_values),
    field("previous_related_values", &decision_ledger::AppliedFieldChange::previous_related_values));

template <>
inline constexpr auto kFields<decision_ledger::FieldPathValue> =
    fields("FieldPathValue", field("field_path", &decision_ledger::FieldPathValue::field_path),
           field("value", &decision_ledger::FieldPathValue::value));

}  // namespace kerbonix::records
