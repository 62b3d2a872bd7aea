/*
 * Converts between the entries that resolution works with and the records the plan snapshot
 * stores. Each direction is layered: a list function calls a field function, which copies the
 * plain members, converts the candidates one by one and rebuilds the decision only when there is
 * one. Inputs are only read and nothing is kept between calls, so the functions can be called in
 * any order. A member handled in one direction but not the other is lost on a round trip through
 * the snapshot.
 */
#include "resolution/inputs/resolved_field_entry.hpp"

namespace kerbonix::resolution::inputs {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotDecision;
using auto_fill::model::AutoFillPlanSnapshotField;

// Designated initialisers must follow the record's declaration order. A member left out still
// compiles and takes its default, so a new one needs a line here and in
// entry_candidate_from_snapshot.
AutoFillPlanSnapshotCandidate snapshot_candidate_from_entry(const ResolvedFieldCandidate& candidate) {
  return AutoFillPlanSnapshotCandidate{
      .value = candidate.value,
      .source = candidate.source,
      .score = candidate.score,
      .reasons = candidate.reasons,
      .evidence_ref = candidate.evidence_ref,
      .confidence_formula_json = candidate.confidence_formula_json,
      .support_count = candidate.support_count,
      .source_result_count = candidate.source_result_count,
      .result_id = candidate.result_id,
  };
}

std::vector<AutoFillPlanSnapshotCandidate> snapshot_candidates_from_entry(
    std::span<const ResolvedFieldCandidate> candidates) {
  std::vector<AutoFillPlanSnapshotCandidate> out;
  out.reserve(candidates.size());
  for (const ResolvedFieldCandidate& candidate : candidates) out.push_back(snapshot_candidate_from_entry(candidate));
  return out;
}

AutoFillPlanSnapshotField snapshot_field_from_entry(const ResolvedFieldEntry& entry) {
  AutoFillPlanSnapshotField field;
  field.field_path = entry.field_path;
  field.current_value = entry.current_value;
  field.candidates = snapshot_candidates_from_entry(entry.candidates);
  // Without a decision the stored one stays unset, which keeps "nothing chosen" distinct from a
  // chosen empty value.
  if (entry.decision) {
    const ResolvedFieldDecision& decision = *entry.decision;
    field.decision = AutoFillPlanSnapshotDecision{
        .value = decision.value,
        .source = decision.source,
        .score = decision.score,
        .reasons = decision.reasons,
        .evidence_ref = decision.evidence_ref,
        .confidence_formula_json = decision.confidence_formula_json,
    };
  }
  field.review_needed = entry.review_needed;
  return field;
}

std::vector<AutoFillPlanSnapshotField> snapshot_fields_from_entries(std::span<const ResolvedFieldEntry> entries) {
  std::vector<AutoFillPlanSnapshotField> out;
  out.reserve(entries.size());
  for (const ResolvedFieldEntry& entry : entries) out.push_back(snapshot_field_from_entry(entry));
  return out;
}

ResolvedFieldCandidate entry_candidate_from_snapshot(const AutoFillPlanSnapshotCandidate& candidate) {
  return ResolvedFieldCandidate{
      .value = candidate.value,
      .source = candidate.source,
      .score = candidate.score,
      .reasons = candidate.reasons,
      .evidence_ref = candidate.evidence_ref,
      .confidence_formula_json = candidate.confidence_formula_json,
      .support_count = candidate.support_count,
      .source_result_count = candidate.source_result_count,
      .result_id = candidate.result_id,
  };
}

// Inverse of snapshot_field_from_entry: an unset decision stays unset, and candidates are appended
// in stored order because their position is their rank.
ResolvedFieldEntry entry_from_snapshot_field(const AutoFillPlanSnapshotField& field) {
  ResolvedFieldEntry entry;
  entry.field_path = field.field_path;
  entry.current_value = field.current_value;
  entry.candidates.reserve(field.candidates.size());
  for (const AutoFillPlanSnapshotCandidate& candidate : field.candidates) {
    entry.candidates.push_back(entry_candidate_from_snapshot(candidate));
  }
  if (field.decision) {
    const AutoFillPlanSnapshotDecision& decision = *field.decision;
    entry.decision = ResolvedFieldDecision{
        .value = decision.value,
        .source = decision.source,
        .score = decision.score,
        .reasons = decision.reasons,
        .evidence_ref = decision.evidence_ref,
        .confidence_formula_json = decision.confidence_formula_json,
    };
  }
  entry.review_needed = field.review_needed;
  return entry;
}

std::vector<ResolvedFieldEntry> entries_from_snapshot_fields(std::span<const AutoFillPlanSnapshotField> fields) {
  std::vector<ResolvedFieldEntry> out;
  out.reserve(fields.size());
  for (const AutoFillPlanSnapshotField& field : fields) out.push_back(entry_from_snapshot_field(field));
  return out;
}

// The braces select the iterator-range constructor, since an entry cannot be made from an
// iterator. Copying an entry copies its strings, candidates and decision, so edits to the result
// do not reach the source list.
std::vector<ResolvedFieldEntry> clone_resolved_field_entries(std::span<const ResolvedFieldEntry> entries) {
  return {entries.begin(), entries.end()};
}

}  // namespace kerbonix::resolution::inputs
