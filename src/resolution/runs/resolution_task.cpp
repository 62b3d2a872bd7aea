/*
 * Runs a single resolution from inputs it owns: evidence is loaded if absent, moved into the
 * context, turned into a comparison and passed to generation. Loading and generation are timed
 * separately, and a failure in either ends the task with that error.
 */
#include "resolution/runs/resolution_task.hpp"

#include <utility>

#include "core/clock.hpp"
#include "resolution/runs/generation.hpp"

namespace kerbonix::resolution::runs {

Result<ResolutionTaskOutcome> run_resolution_task(db::Pool& pool, ResolutionTaskInputs inputs,
                                                  const SourceEvidenceLoader& load_evidence) {
  ResolutionTaskOutcome out;
  out.caller_flag = inputs.caller_flag;
  if (!inputs.evidence) {
    const SteadyTime start = now_steady();
    inputs.evidence =
        TRY(load_evidence(pool, inputs.listing.id, inputs.proposals, inputs.context.auto_use_thresholds));
    out.evidence_load_ms = whole_millis(now_steady() - start);
  }
  // The evidence has to reach the context before the request is prepared, because preparation
  // reads both the entries and the sources from there. The moves are allowed since the inputs were
  // taken by value.
  ResolutionContext& context = inputs.context;
  context.evidence_entries = std::move(inputs.evidence->entries);
  context.evidence_diagnostics = std::move(inputs.evidence->diagnostics);
  context.evidence_sources = std::move(inputs.evidence->evidence_sources);
  out.evidence_entry_count = context.evidence_entries.size();

  resolution::scoring::SourcePanelComparison comparison = prepare_resolution_request(context, inputs.listing);
  comparison = resolution::scoring::with_requested_field_keys(std::move(comparison), inputs.template_field_keys);
  // Started after the request is prepared, so the reported time covers generation alone.
  const SteadyTime start = now_steady();
  const ResolutionRun run =
      TRY(run_resolution_generation(inputs.options, inputs.listing, inputs.template_row, context, comparison));
  out.resolution_ms = whole_millis(now_steady() - start);
  out.resolution = run.resolution;
  out.field_count = run.timings.field_count;
  out.candidate_count = run.timings.candidate_count;
  return out;
}

}  // namespace kerbonix::resolution::runs
