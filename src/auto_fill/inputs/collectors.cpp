/*
 * Converts lists between the stages of an Auto Fill plan: value texts into a sorted set of match
 * forms, and candidate views into snapshot candidates.
 */
#include "auto_fill/inputs/collectors.hpp"

namespace kerbonix::auto_fill::inputs {

std::set<std::string> collect_value_match_forms(std::span<const std::string> values) {
  std::set<std::string> forms;
  for (const std::string& value : values) {
    std::string form = field_value_key(value);
    // Texts with the same form collapse into one entry, so the set can be smaller than the input.
    if (!form.empty()) forms.insert(std::move(form));
  }
  return forms;
}

void append_snapshot_candidates(std::span<const AutoFillCandidateView> views,
                                std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& out) {
  out.reserve(out.size() + views.size());
  for (const AutoFillCandidateView& view : views) {
    auto_fill::model::AutoFillPlanSnapshotCandidate candidate;
    // A view without a value source still yields a candidate, with value and source left at their
    // defaults, so the output grows by exactly one per view.
    if (view.value_source) {
      candidate.value = view.value_source->value;
      candidate.source = view.value_source->source;
    }
    candidate.score = view.score;
    candidate.reasons = view.reasons;
    candidate.evidence_ref = view.evidence_ref;
    candidate.confidence_formula_json = view.confidence_formula_json;
    candidate.support_count = view.support_count;
    candidate.source_result_count = view.source_result_count;
    candidate.result_id = view.result_id;
    out.push_back(std::move(candidate));
  }
}

}  // namespace kerbonix::auto_fill::inputs
