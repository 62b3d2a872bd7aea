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

struct LevelJob {
  std::uint8_t level = 0;
  const LoadedResolutionListing* listing = nullptr;
  const ResolutionTemplate* template_row = nullptr;
  const ResolveFieldsOptions* options = nullptr;
  const std::vector<std::string>* template_keys = nullptr;
  const SourceEvidenceLoader* load_evidence = nullptr;
  db::Pool* pool = nullptr;
  ResolutionContext context;  // its own copy, with this level's thresholds
  std::optional<field_provenance::ListingSourceEvidence> evidence;
};

Result<AutoUseThresholdLevel> run_auto_use_threshold_level(LevelJob job) {
  AutoUseThresholdLevel out;
  out.level = job.level;
  if (!job.evidence) {
    const SteadyTime start = now_steady();
    job.evidence = TRY((*job.load_evidence)(*job.pool, job.listing->row.id, {}, job.context.auto_use_thresholds));
    out.evidence_load_ms = whole_millis(now_steady() - start);
  }
  job.context.evidence_entries = std::move(job.evidence->entries);
  job.context.evidence_diagnostics = std::move(job.evidence->diagnostics);
  job.context.evidence_sources = std::move(job.evidence->evidence_sources);
  out.evidence_entry_count = job.context.evidence_entries.size();
  resolver::SourcePanelComparison comparison = prepare_resolution_request(job.context, job.listing->row);
  comparison = resolver::with_requested_field_keys(std::move(comparison), *job.template_keys);
  const SteadyTime start = now_steady();
  out.run = TRY(run_resolution_generation(*job.options, job.listing->row, *job.template_row, job.context, comparison));
  out.resolution_ms = whole_millis(now_steady() - start);
  return out;
}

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
  if (sweep.thresholds_override) context.auto_use_thresholds = *sweep.thresholds_override;
  const std::vector<std::string> template_keys = records::parse_field_keys_json(template_row.fields_json);
  const bool active = context.auto_use_thresholds.auto_use_active;

  // Loaded once at 0 to find the levels; only level 0 can reuse it.
  const SteadyTime evidence_start = now_steady();
  source_pipeline::SourceAutoUseThresholds zero = context.auto_use_thresholds;
  for (auto& [source, value] : zero.source_thresholds) value = 0;
  field_provenance::ListingSourceEvidence base_evidence = TRY(load_evidence(pool, listing.row.id, {}, zero));
  out.evidence_load_ms = whole_millis(now_steady() - evidence_start);

  const std::vector<std::uint8_t> levels =
      active ? collect_score_threshold_levels(base_evidence.entries) : std::vector<std::uint8_t>{0};
  out.source_families = collect_evidence_source_families(base_evidence.entries);

  unsigned batch = sweep.batch_size;
  if (batch == 0) batch = std::thread::hardware_concurrency();
  if (batch == 0) batch = 4;

  std::optional<field_provenance::ListingSourceEvidence> level_zero_evidence;
  if (active) level_zero_evidence = std::move(base_evidence);

  for (std::size_t first = 0; first < levels.size(); first += batch) {
    const std::size_t last = std::min(levels.size(), first + batch);
    std::vector<std::future<Result<AutoUseThresholdLevel>>> running;
    for (std::size_t i = first; i < last; ++i) {
      LevelJob job;
      job.level = levels[i];
      job.listing = &listing;
      job.template_row = &template_row;
      job.options = &options;
      job.template_keys = &template_keys;
      job.load_evidence = &load_evidence;
      job.pool = &pool;
      job.context = context;
      job.context.auto_use_thresholds = thresholds_at_level(context.auto_use_thresholds, levels[i]);
      if (levels[i] == 0 && level_zero_evidence) {
        job.evidence = std::move(level_zero_evidence);
        level_zero_evidence.reset();
      }
      auto task = std::make_shared<std::packaged_task<Result<AutoUseThresholdLevel>()>>(
          [job = std::move(job)]() mutable { return run_auto_use_threshold_level(std::move(job)); });
      running.push_back(task->get_future());
      platform::Runtime::global().spawn([task] { (*task)(); });
    }
    // Awaited in spawn order; on a failure the rest of the batch is still
    // waited for, since the tasks read inputs that live in this frame.
    std::optional<std::string> failure;
    for (auto& future : running) {
      Result<AutoUseThresholdLevel> level = std::unexpected(std::string());
      try {
        level = future.get();
      } catch (...) {
        if (!failure) failure = std::string(kThresholdTaskFailedPrefix) + describe(std::current_exception());
        continue;
      }
      if (!level) {
        if (!failure) failure = level.error();
        continue;
      }
      if (failure) continue;
      out.evidence_load_ms = saturating_add(out.evidence_load_ms, level->evidence_load_ms);
      out.scoring_ms = saturating_add(out.scoring_ms, level->resolution_ms);
      out.candidate_count = saturating_add(out.candidate_count, level->run.timings.candidate_count);
      out.field_count = level->run.timings.field_count;
      out.levels.push_back(std::move(*level));
    }
    if (failure) return std::unexpected(std::move(*failure));
  }
  out.level_count = out.levels.size();
  out.total_ms = whole_millis(now_steady() - total_start);
  return out;
}

}  // namespace kerbonix::resolution
