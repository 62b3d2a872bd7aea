#pragma once
// Running a prepared resolution: every requested field resolved into ranked
// candidates, spread over spare worker threads when the process-wide budget
// allows, and the latest result of each listing kept in the resolution cache.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "resolution/runs/request.hpp"
#include "resolution/runs/resolution_cache.hpp"
#include "resolution/runs/resolved_fields.hpp"
#include "resolution/runs/worker_budget.hpp"
#include "resolution/inputs/input_signatures.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::string_view kGenerationFailedPrefix = "Resolution generation task failed: ";

// One field's result with what the generation keeps beside it.
struct IndexedFieldResolution {
  FieldResolution field;
  std::size_t index = 0;
  std::uint64_t candidate_ms = 0;
  std::uint64_t ranking_ms = 0;
  std::uint64_t ranked_count = 0;
};

// None for a key with nothing to normalise. Reads its inputs only.
std::optional<IndexedFieldResolution> resolve_single_field(std::size_t index, std::string_view key,
                                                           const ResolutionContext& context,
                                                           const resolution::scoring::SourcePanelComparison& comparison,
                                                           bool explain, bool include_source_values,
                                                           const std::set<std::string>& multi_valued_keys);

// Where a generation takes its spare threads from; tests hand in their own.
struct GenerationWorkers {
  ResolutionWorkerBudget* budget = nullptr;  // null: the process-wide budget
  unsigned parallelism = 0;                  // 0: the machine's
  // Set to the slots the run took (and gave back), for whoever wants to know.
  std::uint64_t* slots_taken = nullptr;
};

// The blocking body: CPU-bound, never waits on a lock.
ResolutionRun resolve_requested_fields(const ResolveFieldsOptions& options, const ResolutionListingRow& listing,
                                       const ResolutionTemplate& template_row, const ResolutionContext& context,
                                       const resolution::scoring::SourcePanelComparison& comparison,
                                       const GenerationWorkers& workers = {});

// The body with a failure turned into the generation's one message.
Result<ResolutionRun> run_resolution_generation(const ResolveFieldsOptions& options,
                                                const ResolutionListingRow& listing,
                                                const ResolutionTemplate& template_row,
                                                const ResolutionContext& context,
                                                const resolution::scoring::SourcePanelComparison& comparison,
                                                const GenerationWorkers& workers = {});

std::optional<ResolutionRun> lookup_cached_resolution(const ResolutionCache& cache,
                                                      const ResolutionListingRow& listing,
                                                      const ResolutionTemplate& template_row,
                                                      const ResolutionContext& context,
                                                      const resolution::scoring::SourcePanelComparison& comparison,
                                                      const resolution::inputs::ResolutionInputSignatures& signatures,
                                                      const ResolveFieldsOptions& options);

// Always with explanations, so one stored result serves every caller. Two
// callers missing at once both generate; the later store wins.
Result<ResolutionRun> resolve_listing_fields_cached(ResolutionCache& cache, const ResolveFieldsOptions& options,
                                                    const ResolutionListingRow& listing,
                                                    const ResolutionTemplate& template_row,
                                                    const ResolutionContext& context,
                                                    const resolution::scoring::SourcePanelComparison& comparison,
                                                    const resolution::inputs::ResolutionInputSignatures& signatures,
                                                    const GenerationWorkers& workers = {});

}  // namespace kerbonix::resolution::runs
