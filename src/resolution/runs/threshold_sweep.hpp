#pragma once
// A listing resolved once at every auto-use threshold at which the set of
// automatically usable evidence changes, the levels run in parallel batches;
// the field confidence table and its switch preview read the outcomes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/resolution_task.hpp"
#include "resolution/scoring/field_confidence_rows.hpp"
#include "settings/source_auto_use.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::string_view kThresholdTaskFailedPrefix = "Auto use threshold generation task failed: ";

struct AutoUseThresholdLevel {
  std::uint8_t level = 0;
  ResolutionTaskOutcome outcome;
  // The level's resolved fields as the field confidence table reads them, in
  // resolution order, with the number of source results counted at the level
  // (its evidence entries).
  resolution::scoring::FieldConfidenceCutOffInput cut_off;
};

struct AutoUseThresholdSweep {
  std::vector<AutoUseThresholdLevel> levels;  // ascending
  std::set<std::string> source_families;
  std::uint64_t context_load_ms = 0;
  std::uint64_t evidence_load_ms = 0;  // the sweep's own load and every level's, summed
  std::uint64_t scoring_ms = 0;
  std::uint64_t total_ms = 0;
  std::uint64_t level_count = 0;
  std::uint64_t field_count = 0;  // of the last level awaited
  std::uint64_t candidate_count = 0;
};

struct ThresholdSweepOptions {
  // Replaces the listing's own thresholds, to preview a changed setting.
  std::optional<sources::pipeline::SourceAutoUseThresholds> thresholds_override;
  unsigned batch_size = 0;  // 0: the machine's parallelism (4 when unknown)
  // The stored source results as automatic use would change them
  // (load_source_field_values_for_confidence); every level's evidence is
  // loaded with them in place of the stored ones.
  std::vector<settings::ConfidenceSourceResult> source_field_values;
};

// Every source's threshold set to `level` when any source uses evidence
// automatically; unchanged otherwise.
sources::pipeline::SourceAutoUseThresholds thresholds_at_level(const sources::pipeline::SourceAutoUseThresholds& base,
                                                             double level);

// A resolved field as the confidence table summarises it: the ranked
// candidates as assessments under the field's path, and a multi-valued
// field's split candidates as the list summarised instead.
resolution::scoring::ResolvedFieldAssessments field_confidence_assessments(const FieldResolution& field);

// One level's cut-off input: every resolved field in resolution order.
resolution::scoring::FieldConfidenceCutOffInput threshold_level_cut_off(std::uint8_t level, const ResolutionTaskOutcome& outcome);

// A level's field rows without the title check: fields with nothing to show
// (descriptions, no candidates) left out.
std::vector<resolution::scoring::FieldConfidenceRow> threshold_level_field_rows(const AutoUseThresholdLevel& level);

Result<AutoUseThresholdSweep> generate_auto_use_thresholds(db::Pool& pool, const LoadedResolutionListing& listing,
                                                           const ResolutionTemplate& template_row,
                                                           const ResolveFieldsOptions& options,
                                                           const SourceEvidenceLoader& load_evidence,
                                                           const ThresholdSweepOptions& sweep = {});

}  // namespace kerbonix::resolution::runs
