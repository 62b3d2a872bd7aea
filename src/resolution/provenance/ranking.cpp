/*
 * Turns the candidate values of one field into a ranked list. The candidates are deduplicated,
 * assessed against each other, converted to the provenance form and sorted with the shared scoring
 * comparison. Sorting is also offered alone, so lists assessed elsewhere come out in the same
 * order.
 */
#include "resolution/provenance/ranking.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/bucket_assembly.hpp"
#include "resolution/scoring/cross_source.hpp"

namespace kerbonix::resolution::provenance {
namespace {

RankedFieldCandidate from_assessment(resolution::scoring::CrossSourceAssessment assessment) {
  RankedFieldCandidate out;
  out.support_count = assessment.support_count;
  out.source_result_count = assessment.source_result_count;
  out.source = std::move(assessment.source);
  out.value = std::move(assessment.value);
  out.reason = std::move(assessment.reason);
  out.reasons = std::move(assessment.reasons);
  out.evidence_ref = std::move(assessment.evidence_ref);
  // Some members change name on the way: the source's update time becomes created_at, the score
  // breakdown becomes confidence_formula and the status becomes agreement_status.
  out.created_at = std::move(assessment.source_updated_at);
  out.result_id = std::move(assessment.result_id);
  out.confidence_formula = std::move(assessment.score_breakdown);
  out.score = assessment.score;
  out.agreeing_family_count = assessment.agreeing_family_count;
  out.agreement_status = std::move(assessment.status);
  out.supporting_sources = std::move(assessment.supporting_sources);
  out.source_values = std::move(assessment.source_values);
  return out;
}

}  // namespace

bool compare_normalized_values(std::string_view a, std::string_view b) {
  const std::string left = records::lower_compact_alphanumeric(a);
  // Values without a letter or digit to compare match nothing, not even themselves: "--" against
  // "--" is false. Otherwise "AB-12" and "ab 12" both reduce to "ab12" and match.
  if (left.empty()) return false;
  return left == records::lower_compact_alphanumeric(b);
}

void sort_ranked_field_candidates(std::vector<RankedFieldCandidate>& candidates,
                                  const resolution::scoring::ResolverTuning& tuning) {
  // The stable sort is what keeps tied candidates in input order; std::sort could swap them from
  // run to run of the data.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const RankedFieldCandidate& a, const RankedFieldCandidate& b) {
                     return resolution::scoring::value_candidate_before(a, b, tuning.structured_source_priority);
                   });
}

std::vector<RankedFieldCandidate> rank_field_candidates(const resolution::scoring::SourcePanelComparison& comparison,
                                                        std::string_view field_key,
                                                        const std::vector<resolution::scoring::FieldValueCandidate>& candidates,
                                                        const resolution::scoring::ResolverTuning& tuning,
                                                        bool include_score_breakdown, bool include_source_values) {
  // Deduplicated once here and lent to the assessment by pointer, so `entries` must stay alive
  // until that call returns.
  const resolution::scoring::FieldValueEntries entries = resolution::scoring::dedupe_field_value_entries(field_key, candidates, tuning);
  std::vector<resolution::scoring::CrossSourceAssessment> assessed = resolution::scoring::assess_all_field_values(
      comparison, field_key, candidates, tuning, include_score_breakdown, include_source_values, &entries);
  std::vector<RankedFieldCandidate> ranked;
  ranked.reserve(assessed.size());
  // Moves each assessment's texts out, so `assessed` must not be read after this loop.
  for (auto& assessment : assessed) ranked.push_back(from_assessment(std::move(assessment)));
  sort_ranked_field_candidates(ranked, tuning);
  return ranked;
}

}  // namespace kerbonix::resolution::provenance
