/*
 * Holds the outgoing shapes of a stored decision and the helpers that fill its chain steps. A
 * decision record nests its candidates, its steps and the evidence anchors from field_change.hpp,
 * so encoding the outer record carries the whole tree. Steps first arrive as rows with their JSON
 * still in text form; chain_step_records_from_rows consumes those rows and yields the nested form.
 * The kFields tables at the end tie members to their encoded names, so a new member needs an entry
 * there as well.
 */
#pragma once
// Stored field decisions as the decision history shows them: the decision row
// with its candidates and chain steps, lists never null. Encoded only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "decision_ledger/field_change.hpp"
#include "records/fields.hpp"

namespace kerbonix::decision_ledger {

// The stored counterpart of FieldDecisionCandidateInput: it adds an id, a rank and a creation
// time, and has no support counts or result id. The anchors and the won flag are plain values
// here, so whatever the input left open must be settled before a record is filled.
struct FieldDecisionCandidateRecord {
  std::string id;
  std::int64_t rank = 0;
  std::string source;
  std::string value;
  // None means that no score is known, which is not the same as a score of 0.
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::vector<FieldEvidenceAnchor> evidence_anchors;
  bool won = false;
  std::string created_at;
};

// A step with its references and output already parsed, while StoredChainStepRow keeps both as
// JSON text. Unlike the input form, it carries its own step_index, so its place in the chain does
// not depend on the order of a list.
struct FieldDecisionChainStepRecord {
  std::string id;
  std::int64_t step_index = 0;
  std::string step_type;
  std::string step_label;
  std::vector<std::string> input_refs;
  // Can hold any kind of JSON value, so check the type before looking up keys.
  std::optional<Json> output_json;
  std::optional<std::string> rationale;
  std::string created_at;
};

// Joins the members of an applied change with the identity of the stored decision: its id,
// operation, listing and creation time. Related values and their previous texts have no member
// here, so this record does not show them.
struct FieldDecisionRecord {
  std::string id;
  std::string operation_id;
  std::optional<std::string> workflow_owner;
  std::string listing_id;
  std::string field_key;
  std::string field_path;
  std::string value;
  std::string previous_value;
  std::string source;
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::vector<std::string> reasons;
  std::string action;
  std::string actor;
  std::optional<std::string> evidence_ref;
  std::vector<FieldEvidenceAnchor> evidence_anchors;
  // Stays raw text, while the confidence formula below is a JSON value. When a change states no
  // formula, the trace assessment tries to parse this text as one.
  std::optional<std::string> explain_json;
  std::optional<std::string> decision_kind;
  bool stale = false;
  std::optional<std::string> stale_reason;
  std::optional<std::string> stale_since;
  // Optional here, although a fresh assessment always gives a kind and a score. For the score,
  // none means unknown and 0 means judged and found empty.
  std::optional<std::string> trace_artifact_kind;
  std::optional<double> trace_completeness_score;
  std::vector<std::string> trace_gap_codes;
  // Has no fixed shape: a change may state its own summary. One worked out from the candidates is
  // an object with conflicting, contenders, unique_values and winner_value.
  std::optional<Json> conflict_summary_json;
  std::optional<Json> confidence_formula_json;
  std::vector<FieldDecisionCandidateRecord> candidates;
  std::vector<FieldDecisionChainStepRecord> decision_chain;
  std::string created_at;
};

// A `field_decision_chain_steps` row as read.
struct StoredChainStepRow {
  std::string id;
  std::int64_t step_index = 0;
  std::string step_type;
  std::string step_label;
  // Parsed later by parse_text_list_json: ["a","b"] gives two references, {"a":1} gives an empty
  // list.
  std::string input_refs_json;
  // A null column and text that does not parse end up the same in the record, so the difference
  // can be seen only here.
  std::optional<std::string> output_json;
  std::optional<std::string> rationale;
  std::string created_at;
};

// One record per row, in row order. Input references that are no JSON list of
// texts give an empty list; an output that does not parse gives none.
std::vector<FieldDecisionChainStepRecord> chain_step_records_from_rows(std::vector<StoredChainStepRow> rows);

// A stored JSON list of texts; anything else gives an empty list.
std::vector<std::string> parse_text_list_json(std::string_view text);

}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

// The quoted names are separate from the member pointers: renaming a member leaves its encoded
// name as it was, and changing a quoted name changes what readers of the encoded form see.
template <>
inline constexpr auto kFields<decision_ledger::FieldDecisionCandidateRecord> = fields(
    "FieldDecisionCandidateRecord", field("id", &decision_ledger::FieldDecisionCandidateRecord::id),
    field("rank", &decision_ledger::FieldDecisionCandidateRecord::rank),
    field("source", &decision_ledger::FieldDecisionCandidateRecord::source),
    field("value", &decision_ledger::FieldDecisionCandidateRecord::value),
    field("score", &decision_ledger::FieldDecisionCandidateRecord::score),
    field("evidence_strength", &decision_ledger::FieldDecisionCandidateRecord::evidence_strength),
    field("reasons", &decision_ledger::FieldDecisionCandidateRecord::reasons),
    field("evidence_ref", &decision_ledger::FieldDecisionCandidateRecord::evidence_ref),
    field("evidence_anchors", &decision_ledger::FieldDecisionCandidateRecord::evidence_anchors),
    field("won", &decision_ledger::FieldDecisionCandidateRecord::won),
    field("created_at", &decision_ledger::FieldDecisionCandidateRecord::created_at));

// Describes the parsed record, not the stored row. StoredChainStepRow has no such table because it
// is only an intermediate form.
template <>
inline constexpr auto kFields<decision_ledger::FieldDecisionChainStepRecord> = fields(
    "FieldDecisionChainStepRecord", field("id", &decision_ledger::FieldDecisionChainStepRecord::id),
    field("step_index", &decision_ledger::FieldDecisionChainStepRecord::step_index),
    field("step_type", &decision_ledger::FieldDecisionChainStepRecord::step_type),
    field("step_label", &decision_ledger::FieldDecisionChainStepRecord::step_label),
    field("input_refs", &decision_ledger::FieldDecisionChainStepRecord::input_refs),
    field("output_json", &decision_ledger::FieldDecisionChainStepRecord::output_json),
    field("rationale", &decision_ledger::FieldDecisionChainStepRecord::rationale),
    field("created_at", &decision_ledger::FieldDecisionChainStepRecord::created_at));

// The nested lists need the element tables too: those for candidates and steps stand above, the
// one for evidence anchors is in field_change.hpp.
template <>
inline constexpr auto kFields<decision_ledger::FieldDecisionRecord> = fields(
    "FieldDecisionRecord", field("id", &decision_ledger::FieldDecisionRecord::id),
    field("operation_id", &decision_ledger::FieldDecisionRecord::operation_id),
    field("workflow_owner", &decision_ledger::FieldDecisionRecord::workflow_owner),
    field("listing_id", &decision_ledger::FieldDecisionRecord::listing_id),
    field("field_key", &decision_ledger::FieldDecisionRecord::field_key),
    field("field_path", &decision_ledger::FieldDecisionRecord::field_path),
    field("value", &decision_ledger::FieldDecisionRecord::value),
    field("previous_value", &decision_ledger::FieldDecisionRecord::previous_value),
    field("source", &decision_ledger::FieldDecisionRecord::source),
    field("score", &decision_ledger::FieldDecisionRecord::score),
    field("evidence_strength", &decision_ledger::FieldDecisionRecord::evidence_strength),
    field("reasons", &decision_ledger::FieldDecisionRecord::reasons),
    field("action", &decision_ledger::FieldDecisionRecord::action),
    field("actor", &decision_ledger::FieldDecisionRecord::actor),
    field("evidence_ref", &decision_ledger::FieldDecisionRecord::evidence_ref),
    field("evidence_anchors", &decision_ledger::FieldDecisionRecord::evidence_anchors),
    field("explain_json", &decision_ledger::FieldDecisionRecord::explain_json),
    field("decision_kind", &decision_ledger::FieldDecisionRecord::decision_kind),
    field("stale", &decision_ledger::FieldDecisionRecord::stale),
    field("stale_reason", &decision_ledger::FieldDecisionRecord::stale_reason),
    field("stale_since", &decision_ledger::FieldDecisionRecord::stale_since),
    field("trace_artifact_kind", &decision_ledger::FieldDecisionRecord::trace_artifact_kind),
    field("trace_completeness_score", &decision_ledger::FieldDecisionRecord::trace_completeness_score),
    field("trace_gap_codes", &decision_ledger::FieldDecisionRecord::trace_gap_codes),
    field("conflict_summary_json", &decision_ledger::FieldDecisionRecord::conflict_summary_json),
    field("confidence_formula_json", &decision_ledger::FieldDecisionRecord::confidence_formula_json),
    field("candidates", &decision_ledger::FieldDecisionRecord::candidates),
    field("decision_chain", &decision_ledger::FieldDecisionRecord::decision_chain),
    field("created_at", &decision_ledger::FieldDecisionRecord::created_at));

}  // namespace kerbonix::records
