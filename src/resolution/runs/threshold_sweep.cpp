/*
 * Resolves one listing repeatedly, once per threshold level, and gathers the outcomes in ascending
 * order of level. The context and a first evidence set are loaded once on the calling thread; the
 * scores in that evidence decide the levels. Each level then runs as a task on the shared runtime,
 * in batches that are fully awaited before the next one starts. A task turns its outcome into the
 * cut-off input from which field rows are later summarised. Totals are written by the calling
 * thread alone, so they need no lock.
 */
#include "resolution/runs/threshold_sweep.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "common/cpu_count.hpp"
#include "core/clock.hpp"
#include "platform/runtime.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/threshold_levels.hpp"

namespace kerbonix::resolution::runs {

namespace {

// An exception_ptr can't be inspected directly, so it is rethrown here to reach its message;
// anything not derived from std::exception gets a fixed text.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Mostly a copy by equal name, but three members change name on the way: agreement_status becomes
// status, created_at becomes source_updated_at and confidence_formula becomes score_breakdown.
resolution::scoring::CrossSourceAssessment as_assessment(const RankedFieldCandidate& candidate) {
  resolution::scoring::CrossSourceAssessment out;
  out.support_count = candidate.support_count;
  out.source_result_count = candidate.source_result_count;
  out.source = candidate.source;
  out.value = candidate.value;
  out.status = candidate.agreement_status;
  out.reason = candidate.reason;
  out.supporting_sources = candidate.supporting_sources;
  out.reasons = candidate.reasons;
  out.evidence_ref = candidate.evidence_ref;
  out.source_updated_at = candidate.created_at;
  out.result_id = candidate.result_id;
  out.score_breakdown = candidate.confidence_formula;
  out.source_values = candidate.source_values;
  out.score = candidate.score;
  out.agreeing_family_count = candidate.agreeing_family_count;
  return out;
}

std::vector<resolution::scoring::CrossSourceAssessment> as_assessments(const std::vector<RankedFieldCandidate>& candidates) {
  std::vector<resolution::scoring::CrossSourceAssessment> out;
  out.reserve(candidates.size());
  for (const auto& candidate : candidates) out.push_back(as_assessment(candidate));
  return out;
}

std::vector<resolution::provenance::ProposedSourceResult> as_proposals(
    const std::vector<settings::ConfidenceSourceResult>& values) {
  std::vector<resolution::provenance::ProposedSourceResult> out;
  out.reserve(values.size());
  for (const auto& value : values) {
    // The result's own material_revision becomes the proposal's base revision, while
    // based_on_material_revision is carried over separately; the two must not be swapped.
    out.push_back(resolution::provenance::ProposedSourceResult{.source_id = value.source_id,
                                                         .snapshot = value.snapshot,
                                                         .updated_at = value.updated_at,
                                                         .base_material_revision = value.material_revision,
                                                         .authority_revision = value.authority_revision,
                                                         .based_on_material_revision =
                                                             value.based_on_material_revision});
  }
  return out;
}

}  // namespace

resolution::scoring::ResolvedFieldAssessments field_confidence_assessments(const FieldResolution& field) {
  resolution::scoring::ResolvedFieldAssessments out;
  out.field_key = field.path;
  out.assessments = as_assessments(field.candidates);
  // Left unset when the field has no split candidates, which differs from setting an empty list.
  if (field.split_candidates) out.adjusted_assessments = as_assessments(*field.split_candidates);
  return out;
}

resolution::scoring::FieldConfidenceCutOffInput threshold_level_cut_off(std::uint8_t level, const ResolutionTaskOutcome& outcome) {
  resolution::scoring::FieldConfidenceCutOffInput out;
  out.threshold = level;
  // Set even when the outcome holds no resolution, so a level can report counted results with an
  // empty field list.
  out.counted_result_count = outcome.evidence_entry_count;
  if (outcome.resolution) {
    out.fields.reserve(outcome.resolution->fields.size());
    for (const auto& field : outcome.resolution->fields) out.fields.push_back(field_confidence_assessments(field));
  }
  return out;
}

std::vector<resolution::scoring::FieldConfidenceRow> threshold_level_field_rows(const AutoUseThresholdLevel& level) {
  std::vector<resolution::scoring::FieldConfidenceRow> rows;
  for (const auto& field : level.cut_off.fields) {
    // An empty optional means the field has no row, so the result can be shorter than the level's
    // field list while keeping its order.
    if (auto row = resolution::scoring::summarize_field_source_counts(field)) rows.push_back(std::move(*row));
  }
  return rows;
}

sources::pipeline::SourceAutoUseThresholds thresholds_at_level(const sources::pipeline::SourceAutoUseThresholds& base,
                                                             double level) {
  sources::pipeline::SourceAutoUseThresholds out = base;
  if (out.auto_use_active) {
    // Only sources already in the map are changed; a source without an entry doesn't gain one.
    for (auto& [source, value] : out.source_thresholds) value = level;
  }
  return out;
}

Result<AutoUseThresholdSweep> generate_auto_use_thresholds(db::Pool& pool, const LoadedResolutionListing& listing,
                                                           const ResolutionTemplate& template_row,
                                                           const ResolveFieldsOptions& options,
                                                           const SourceEvidenceLoader& load_evidence,
                                                           const ThresholdSweepOptions& sweep) {
  AutoUseThresholdSweep out;
  const SteadyTime total_start = now_steady();
  ResolutionContext context =
      TRY(load_resolution_context(pool, listing.row.id, listing.category, {}, load_evidence));
  out.context_load_ms = whole_millis(now_steady() - total_start);
  // Must come before the active flag is read and the zero thresholds are copied, since both have
  // to reflect the previewed setting.
  if (sweep.thresholds_override) context.auto_use_thresholds = *sweep.thresholds_override;
  const std::vector<std::string> template_keys = records::parse_field_keys_json(template_row.fields_json);
  const bool active = context.auto_use_thresholds.auto_use_active;

  // Every level reads the stored results as automatic use would change them;
  // level 0 too, through the evidence loaded here.
  const std::vector<resolution::provenance::ProposedSourceResult> proposals = as_proposals(sweep.source_field_values);

  // Loaded once at 0 to find the levels; only level 0 can reuse it.
  const SteadyTime evidence_start = now_steady();
  // A copy, so the context keeps its real thresholds for the inactive case, where the single level
  // runs with them unchanged.
  sources::pipeline::SourceAutoUseThresholds zero = context.auto_use_thresholds;
  for (auto& [source, value] : zero.source_thresholds) value = 0;
  resolution::provenance::ListingSourceEvidence base_evidence = TRY(load_evidence(pool, listing.row.id, proposals, zero));
  out.evidence_load_ms = whole_millis(now_steady() - evidence_start);

  // With automatic use inactive, thresholds_at_level changes nothing, so further levels would only
  // repeat the same resolution; one entry at 0 is enough.
  const std::vector<std::uint8_t> levels =
      active ? collect_score_threshold_levels(base_evidence.entries) : std::vector<std::uint8_t>{0};
  out.source_families = collect_evidence_source_families(base_evidence.entries);

  unsigned batch = sweep.batch_size;
  if (batch == 0) batch = common::usable_cpu_count();
  // The batch is also the loop's step, so it must not stay 0 or the loop below would never
  // advance.
  if (batch == 0) batch = 4;

  std::optional<resolution::provenance::ListingSourceEvidence> level_zero_evidence;
  // Kept only when active: the evidence was loaded with thresholds of 0, which matches the job at
  // level 0 then. When inactive, the job runs with the listing's own thresholds, and this evidence
  // may not fit them.
  if (active) level_zero_evidence = std::move(base_evidence);

  // With 10 levels and a batch of 4, the rounds cover indexes 0 to 3, 4 to 7 and 8 to 9.
  for (std::size_t first = 0; first < levels.size(); first += batch) {
    const std::size_t last = std::min(levels.size(), first + batch);
    std::vector<std::future<Result<AutoUseThresholdLevel>>> running;
    for (std::size_t i = first; i < last; ++i) {
      ResolutionTaskInputs job{.listing = listing.row,
                               .template_row = template_row,
                               .options = options,
                               .context = context,
                               .evidence = std::nullopt,
                               .template_field_keys = template_keys,
                               .proposals = proposals,
                               .caller_flag = false};
      job.context.evidence_entries.clear();
      job.context.auto_use_thresholds = thresholds_at_level(context.auto_use_thresholds, levels[i]);
      if (levels[i] == 0 && level_zero_evidence) {
        job.evidence = std::move(level_zero_evidence);
        // A moved-from optional still counts as engaged, so it is reset explicitly.
        level_zero_evidence.reset();
      }
      const std::uint8_t level = levels[i];
      // A packaged_task can't be copied, so it is held by shared_ptr to let the spawned closure be
      // copied. It also stores an exception thrown by the job in the future instead of letting it
      // escape on the runtime's thread. The pool and the loader are captured by reference, the
      // level and the job by value.
      auto task = std::make_shared<std::packaged_task<Result<AutoUseThresholdLevel>()>>(
          [&pool, &load_evidence, level, job = std::move(job)]() mutable -> Result<AutoUseThresholdLevel> {
            ResolutionTaskOutcome outcome = TRY(run_resolution_task(pool, std::move(job), load_evidence));
            // Built before the outcome is moved into the level, because it reads the outcome's
            // fields.
            resolution::scoring::FieldConfidenceCutOffInput cut_off = threshold_level_cut_off(level, outcome);
            return AutoUseThresholdLevel{level, std::move(outcome), std::move(cut_off)};
          });
      running.push_back(task->get_future());
      platform::Runtime::global().spawn([task] { (*task)(); });
    }
    // Awaited in spawn order; on a failure the rest of the batch is still
    // waited for, since the tasks use the pool and the loader of this frame.
    std::optional<Error> failure;
    for (auto& future : running) {
      // Holds a placeholder error until get() replaces it; if get() throws, the catch skips to the
      // next future and the placeholder is not read.
      Result<AutoUseThresholdLevel> level = fail(std::string());
      try {
        level = future.get();
      } catch (...) {
        // The first failure in spawn order is kept, so the lowest failing level of the batch is
        // the one reported. A thrown exception gets the prefix; an error returned by the task is
        // passed on as it is.
        if (!failure) failure = Error::internal(std::string(kThresholdTaskFailedPrefix) + describe(std::current_exception()));
        continue;
      }
      if (!level) {
        if (!failure) failure = level.error();
        continue;
      }
      // After a failure, later successes are still awaited but no longer recorded.
      if (failure) continue;
      // Levels overlap in time, so these sums can exceed total_ms. They are read before the level
      // is moved into the list below.
      out.evidence_load_ms = saturating_add(out.evidence_load_ms, level->outcome.evidence_load_ms);
      out.scoring_ms = saturating_add(out.scoring_ms, level->outcome.resolution_ms);
      out.candidate_count = saturating_add(out.candidate_count, level->outcome.candidate_count);
      out.field_count = level->outcome.field_count;
      out.levels.push_back(std::move(*level));
    }
    // Checked once the batch has drained: no further batch starts, and levels already gathered are
    // dropped with the local result.
    if (failure) return fail(std::move(*failure));
  }
  out.level_count = out.levels.size();
  out.total_ms = whole_millis(now_steady() - total_start);
  return out;
}

}  // namespace kerbonix::resolution::runs
