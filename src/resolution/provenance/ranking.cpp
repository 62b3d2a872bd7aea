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

std::size_t source_priority_position(const std::vector<std::string>& priority, std::string_view source) {
  const std::string wanted = ascii_lower(trim_unicode_whitespace(source));
  for (std::size_t i = 0; i < priority.size(); ++i) {
    if (ascii_lower(trim_unicode_whitespace(priority[i])) == wanted) return i;
  }
  return std::numeric_limits<std::size_t>::max();
}

}  // namespace

bool compare_normalized_values(std::string_view a, std::string_view b) {
  const std::string left = records::lower_compact_alphanumeric(a);
  if (left.empty()) return false;
  return left == records::lower_compact_alphanumeric(b);
}

void sort_ranked_field_candidates(std::vector<RankedFieldCandidate>& candidates,
                                  const resolution::scoring::ResolverTuning& tuning) {
  const auto& priority = tuning.structured_source_priority;
  // A NaN score sorts after every number (NaNs tie among themselves), which
  // keeps the order total; the priority look-up is paid only on ties.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const RankedFieldCandidate& a, const RankedFieldCandidate& b) {
                     const bool a_nan = std::isnan(a.score);
                     const bool b_nan = std::isnan(b.score);
                     if (a_nan != b_nan) return b_nan;
                     if (!a_nan && a.score > b.score) return true;
                     if (!a_nan && a.score < b.score) return false;
                     const std::size_t pa = source_priority_position(priority, a.source);
                     const std::size_t pb = source_priority_position(priority, b.source);
                     if (pa != pb) return pa < pb;
                     return a.source < b.source;
                   });
}

std::vector<RankedFieldCandidate> rank_field_candidates(const resolution::scoring::SourcePanelComparison& comparison,
                                                        std::string_view field_key,
                                                        const std::vector<resolution::scoring::FieldValueCandidate>& candidates,
                                                        const resolution::scoring::ResolverTuning& tuning,
                                                        bool include_score_breakdown, bool include_source_values) {
  const resolution::scoring::FieldValueEntries entries = resolution::scoring::dedupe_field_value_entries(field_key, candidates, tuning);
  std::vector<resolution::scoring::CrossSourceAssessment> assessed = resolution::scoring::assess_all_field_values(
      comparison, field_key, candidates, tuning, include_score_breakdown, include_source_values, &entries);
  std::vector<RankedFieldCandidate> ranked;
  ranked.reserve(assessed.size());
  for (auto& assessment : assessed) ranked.push_back(from_assessment(std::move(assessment)));
  sort_ranked_field_candidates(ranked, tuning);
  return ranked;
}

}  // namespace kerbonix::resolution::provenance
