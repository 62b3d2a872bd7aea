#pragma once
// One source result's usable evidence candidates as source evidence entries:
// which candidates the listing may use (chosen by the user, chosen by
// automation on an authorizing score of the active cohort, or admitted by the
// auto-use threshold), with canonical field keys, and a per-source report of
// how the keys were normalised.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/inputs/source_normalization.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::resolution::provenance {

using resolution::inputs::kNormalizationSampleLimit;
using resolution::inputs::SourceNormalizationReport;
using resolution::inputs::SourceNormalizationSummary;

void add_source_normalization_summary(SourceNormalizationReport& report, SourceNormalizationSummary summary);
void merge_source_normalization_summaries(SourceNormalizationReport& report,
                                          std::vector<SourceNormalizationSummary> summaries);
// Members in their fixed order.
Json source_normalization_report_json(const SourceNormalizationReport& report);

struct SourceEvidenceEntries {
  std::vector<resolution::scoring::SourceEvidenceEntry> entries;
  SourceNormalizationReport report;
};

SourceEvidenceEntries build_source_evidence_entries(std::string_view result_source,
                                                    sources::pipeline::SourceResultSnapshot snapshot,
                                                    const std::optional<std::string>& created_at,
                                                    const sources::pipeline::SourceAutoUseThresholds& thresholds,
                                                    const sources::pipeline::ActiveScoreCohort& cohort);

// Backed by at least two source families, its own among them, all allowed.
bool has_cross_family_support(std::string_view source, std::span<const std::string> supporting_sources,
                              const std::set<std::string>& allowed_families);

// The score test of every auto-use threshold: present, finite, and at least a
// positive finite threshold.
bool score_meets_threshold(std::optional<double> score, double threshold);

}  // namespace kerbonix::resolution::provenance
