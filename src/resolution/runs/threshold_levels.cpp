/*
 * Derives from a listing's evidence the distinct cut-off levels worth resolving and the source
 * families behind it.
 */
#include "resolution/runs/threshold_levels.hpp"

#include <algorithm>
#include <cmath>

#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::runs {

std::vector<std::uint8_t> collect_score_threshold_levels(const std::vector<resolution::scoring::SourceEvidenceEntry>& entries) {
  std::set<std::uint8_t> levels{0};
  for (const auto& entry : entries) {
    if (!entry.result_id || !entry.score || !std::isfinite(*entry.score)) continue;
    const double floor = std::clamp(std::floor(*entry.score), 0.0, 100.0);
    // The lowest whole level above the score: 72.4 gives 73, a negative score clamps to 0 and
    // gives 1. A score of 100 or more adds nothing, as no higher level exists.
    if (floor < 100) levels.insert(static_cast<std::uint8_t>(floor + 1));
  }
  return {levels.begin(), levels.end()};
}

std::set<std::string> collect_evidence_source_families(const std::vector<resolution::scoring::SourceEvidenceEntry>& entries) {
  std::set<std::string> families;
  for (const auto& entry : entries) families.insert(sources::pipeline::source_family_key(entry.source));
  return families;
}

}  // namespace kerbonix::resolution::runs
