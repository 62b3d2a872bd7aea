/*
 * Resolves one listing once per threshold level and gathers the outcomes in level order. A first
 * evidence load with every source threshold at 0 supplies the levels; each level then runs as its
 * own task on its own copy of the context. Tasks go out in batches, and a batch is awaited in full
 * before the next starts or the function returns, because they borrow the pool and the loader by
 * reference. When auto-use is inactive there is a single run, labelled level 0.
 */
#include "resolution/threshold_sweep.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "core/clock.hpp"
#include "platform/runtime.hpp"
#include "records/text_helpers.hpp"
#include "resolution/threshold_levels.hpp"

namespace kerbonix::resolution {

namespace {

// An exception_ptr can only be inspected by rethrowing it; the catch-all covers thrown objects
// that do not derive from std::exception.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

// Replaces the value of each source already listed and adds none: {a: 70, b: 85} at level 50
// becomes {a: 50, b: 50}. Inactive thresholds come back unchanged.
source_pipeline::SourceAutoUseThresholds thresholds_at_level(const source_pipeline::SourceAutoUseThresholds& base,
                                                             double level) {
  source_pipeline::SourceAutoUseThresholds out = base;
  if (out.auto_use_active) {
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
  // Has to come before the active flag and the zeroed copy are taken, as both are read from the
  // context's thresholds.
  if (sweep.thresholds_override) context.auto_use_thresholds = *sweep.thresholds_override;
  const std::vector<std::string> template_keys = records::parse_field_keys_json(template_row.fields_json);
  const bool active = context.auto_use_thresholds.auto_use_active;

  // Loaded once at 0 to find the levels; only level 0 can reuse it.
  const SteadyTime evidence_start = now_steady();
  // A copy, so the context keeps its real thresholds as the base for the tasks.
  source_pipeline::SourceAutoUseThresholds zero = context.auto_use_thresholds;
  for (auto& [source, value] : zero.source_thresholds) value = 0;
  field_provenance::ListingSourceEvidence base_evidence = TRY(load_evidence(pool, listing.row.id, {}, zero));
  out.evidence_load_ms = whole_millis(now_steady() - evidence_start);

  // With auto-use inactive, thresholds_at_level changes nothing, so further levels would only
  // repeat the same run.
  const std::vector<std::uint8_t> levels =
      active ? collect_score_threshold_levels(base_evidence.entries) : std::vector<std::uint8_t>{0};
  out.source_families = collect_evidence_source_families(base_evidence.entries);

  unsigned batch = sweep.batch_size;
  // hardware_concurrency may return 0 when the count is unknown. The final fallback matters
  // because batch is the loop's step, and a step of 0 would never advance. With 10 levels and a
  // batch of 4, the batches hold 4, 4 and 2 levels.
  if (batch == 0) batch = std::thread::hardware_concurrency();
  if (batch == 0) batch = 4;

  std::optional<field_provenance::ListingSourceEvidence> level_zero_evidence;
  // Moved only after the levels and source families have been read from it. An inactive run keeps
  // the context's own thresholds, not the zeros this evidence was loaded with, so it is not handed
  // over there.
  if (active) level_zero_evidence = std::move(base_evidence);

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
                               .proposals = {},
                               .caller_flag = false};
      // Only the job's copy is changed; the shared context must stay intact for the levels that
      // follow.
      job.context.evidence_entries.clear();
      job.context.auto_use_thresholds = thresholds_at_level(context.auto_use_thresholds, levels[i]);
      if (levels[i] == 0 && level_zero_evidence) {
        job.evidence = std::move(level_zero_evidence);
        // Moving from an optional leaves it engaged, so without the reset it would still look as
        // if it held evidence.
        level_zero_evidence.reset();
      }
      const std::uint8_t level = levels[i];
      // packaged_task is move-only, so the shared_ptr makes the spawned callable copyable and
      // keeps the task alive until it has run. The job is moved out inside, so a task can run only
      // once. An exception thrown in it ends up in the future. Unlike a future from std::async,
      // this one does not block when destroyed, which is why the wait below must be explicit.
      auto task = std::make_shared<std::packaged_task<Result<AutoUseThresholdLevel>()>>(
          [&pool, &load_evidence, level, job = std::move(job)]() mutable -> Result<AutoUseThresholdLevel> {
            return AutoUseThresholdLevel{level, TRY(run_resolution_task(pool, std::move(job), load_evidence))};
          });
      running.push_back(task->get_future());
      platform::Runtime::global().spawn([task] { (*task)(); });
    }
    // Awaited in spawn order; on a failure the rest of the batch is still
    // waited for, since the tasks use the pool and the loader of this frame.
    std::optional<std::string> failure;
    for (auto& future : running) {
      Result<AutoUseThresholdLevel> level = std::unexpected(std::string());
      try {
        level = future.get();
      } catch (...) {
        // The first failure in spawn order is kept, not the first in time. Thrown failures get the
        // prefix, while errors returned by a task pass through unchanged.
        if (!failure) failure = std::string(kThresholdTaskFailedPrefix) + describe(std::current_exception());
        continue;
      }
      if (!level) {
        if (!failure) failure = level.error();
        continue;
      }
      if (failure) continue;
      // The times are summed over tasks that may overlap, so they can exceed total_ms: four
      // parallel runs of 100 ms add 400 to scoring_ms. field_count is overwritten instead, leaving
      // the last level's count.
      out.evidence_load_ms = saturating_add(out.evidence_load_ms, level->outcome.evidence_load_ms);
      out.scoring_ms = saturating_add(out.scoring_ms, level->outcome.resolution_ms);
      out.candidate_count = saturating_add(out.candidate_count, level->outcome.candidate_count);
      out.field_count = level->outcome.field_count;
      out.levels.push_back(std::move(*level));
    }
    // One failed level discards the whole sweep, including the levels of earlier batches, and no
    // further batch starts.
    if (failure) return std::unexpected(std::move(*failure));
  }
  out.level_count = out.levels.size();
  out.total_ms = whole_millis(now_steady() - total_start);
  return out;
}

}  // namespace kerbonix::resolution
