#pragma once
// How the values the sources offer for one field are compared and ordered: the
// same ordering serves the resolution of a field and the provenance shown
// beside it, so the two never disagree on which value is best.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::provenance {

// One candidate value of one field after the cross-source assessment.
struct RankedFieldCandidate {
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::string source;
  std::string value;
  std::string reason;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> created_at;
  std::optional<std::string> result_id;
  std::optional<Json> confidence_formula;
  double score = 0;
  // Assessment details later steps read: how many source families agree and
  // the agreement state ("single_source", "aligned", "conflict", ...).
  std::uint64_t agreeing_family_count = 1;
  std::string agreement_status;
  std::vector<std::string> supporting_sources;
  std::optional<Json> source_values;
};

// Whether two values are one value written differently: both Unicode
// lower-cased, reduced to ASCII letters and digits, non-empty and equal.
bool compare_normalized_values(std::string_view a, std::string_view b);

// Every candidate assessed against the others, best first: higher score, then
// the source's place in the tuning's source priority (unlisted sources last),
// then the source text. A NaN score comes after every number; ties keep input order.
// The two flags go to the assessment unchanged (score breakdown, source values).
std::vector<RankedFieldCandidate> rank_field_candidates(const resolution::scoring::SourcePanelComparison& comparison,
                                                        std::string_view field_key,
                                                        const std::vector<resolution::scoring::FieldValueCandidate>& candidates,
                                                        const resolution::scoring::ResolverTuning& tuning,
                                                        bool include_score_breakdown, bool include_source_values);

// The ordering step alone, for candidates already assessed.
void sort_ranked_field_candidates(std::vector<RankedFieldCandidate>& candidates,
                                  const resolution::scoring::ResolverTuning& tuning);

}  // namespace kerbonix::resolution::provenance
