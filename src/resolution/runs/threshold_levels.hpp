#pragma once
// What the auto-use threshold sweep and the field confidence table read of a
// listing's evidence beside its resolutions.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "resolution/scoring/evidence_entry.hpp"

namespace kerbonix::resolution::runs {

// The thresholds at which the automatically usable evidence changes: 0, and
// floor(score) + 1 of every scored result below 100; ascending, distinct.
std::vector<std::uint8_t> collect_score_threshold_levels(const std::vector<resolution::scoring::SourceEvidenceEntry>& entries);
// The evidence's source families, in byte order, each once.
std::set<std::string> collect_evidence_source_families(const std::vector<resolution::scoring::SourceEvidenceEntry>& entries);

}  // namespace kerbonix::resolution::runs
